// The information panel: what the module library found, the operator's choice of the modules
// 1 to 4 and of hardware or a simulated module type, and the firmware update of EVT modules.
// Opened at start-up (the start form) and from the About command (a read-only popup).
// User-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "tpxlib/tpx_capi.h"

#include "app/measure/memory_clearing.h"

namespace tpxm {

// Program settings the panel reads (start-up sets them from the command line).
extern int qd_flag;               // expert functions (-qd)
extern std::string config_path;   // the module library's INI file

// The use flags handed to TPX_set_mode (entries 0..3 set here).
extern std::array<int32_t, 8> in_use;
// 1 when the library was in hardware mode when the panel opened and found a module.
extern int hard_possible;
// The INFO panel and its module list (0 when not loaded).
extern int info_panel;
extern int info_list_panel;

inline constexpr const char kInfoVersion[] =
    "Version 9.21 , 21 March 2011, for Windows NT/2K/XP/Vista/7";
// Ring value of the entry that updates EVT firmware on hardware.
inline constexpr int kFirmwareEntry = 0x1000;
// Text colours of the module, mode and count lines.
inline constexpr int kDarkGreen = 0x008000;
inline constexpr int kRed = 0xFF0000;
inline constexpr int kBlack = 0x000000;
// The process sleep policy in force during an update: no sleeping between events.
inline constexpr int kSleepNone = 1;

// Runs the panel: about 0 the start form, 1 the About form. 1 when the exit button was pressed
// or the panel cannot be loaded or shown; otherwise the result of the last TPX_set_mode made on
// the panel, or 3 when the mode choice changed after the last application.
int tpx_info(int about);
// Fills the panel from the library's state (`mode`: 0 hardware, else the simulated type).
void init_tpx_info(int first, int about, int mode);

// The module library as the panel calls it, with the system initialisation over it; tests put
// a fake in its place.
struct InfoLibrary {
  int16_t (*get_mode)();
  int16_t (*set_mode)(int16_t mode, int16_t force_use, int32_t* in_use);
  int16_t (*get_module_info)(int16_t mod_no, TPXModInfo* info);
  int16_t (*get_eeprom_data)(int16_t mod_no, TPX_EEP_Data* eep);
  int16_t (*get_error_string)(int16_t error_id, char* text, int16_t max_length);
  int16_t (*init_system)(const char* ini_file);
  int16_t (*get_version)(int16_t mod_no, uint16_t* version);
};
// Replaces the library calls (null: the module library). Returns the previous table.
const InfoLibrary* set_info_library(const InfoLibrary* lib);
// The library calls in force.
const InfoLibrary* info_library();


// Back to the state after program start (the panel handles forgotten, not discarded).
void info_panel_reset();

}  // namespace tpxm
