// Bringing the scan-controller library to life: finding the cards and numbering them by serial
// number, the library's INI file, opening and initialising each active module (in-use bit,
// self-test, EEPROM check, adjust values, parameters, scan curve, confocal box), switching
// between hardware and simulation, the firmware version, and releasing the cards at exit.
#pragma once

#include <cstdint>
#include <cstdio>

#include "app/scanner/scan_controller_library.h"
#include "common/param_file.h"

namespace tpxm {

// The INI file: its tag, the base section with its one key and the module sections (only the
// first four are read, for modules 0 to 3).
inline constexpr const char* kRsxIniTag = "RSX360";
inline constexpr const char* kRsxBaseSection = "RSX_BASE";
inline constexpr int kRsxModuleKeys = 19;   // the RSXdata fields, then "CFX_CTRL"
inline constexpr int kRsxCfxCtrlKey = 18;
// The box control bytes when the INI file names none.
inline constexpr CFXdata kCfxIniDefaults{0x00, 0x82};
// The info word of a module's fresh scan information.
inline constexpr int16_t kRsxFreshInfoWord = 2;

// Takes effect at the next RSX_init: the mode it starts in (0 hardware, 360 simulation).
void RSX_force_mode(int16_t mode);
// Reads the INI file (null: every default, module 0 active) and initialises the active
// modules: the last module initialisation's result; the file checker's -1, -2 or -4; -1 when
// the file cannot be opened or has no base section; -4 a line of it cannot be read; -5 no
// module could be initialised. A card held by another process gives its module init status -6
// and no error.
int16_t RSX_init(const char* ini_file);
// The firmware version word: 0; -6; -7 before the first RSX_init; -8 no card for the module.
int16_t RSX_get_version(int16_t mod_no, uint16_t* version);
// Switches to `mode` and initialises the modules whose use_module entry is not 0 (force_use
// takes cards that other processes hold): the mode, the last module initialisation's error, -5
// when no module could be initialised, -7 before the first RSX_init.
int16_t RSX_set_mode(int16_t mode, int16_t force_use, const int32_t use_module[kRsxModules]);
// Releases the cards at exit: the in-use bits of the cards held cleared, every init status -1,
// every card closed.
void rsx_cleanup();

// The internal steps, for the library's own callers and tests.
void rsx_reset_globals();
void rsx_find_cards();
// Fills module `mod_no`'s INI record from its section (file null or section_pos below 0: the
// defaults). 0, or -4 when a line of the section cannot be read.
int16_t rsx_read_module_section(int16_t mod_no, FILE* file, const qd::parset* module_keys, int32_t section_pos);
int16_t rsx_init_module(int16_t mod_no, int16_t force_use);
// Sets or clears the card's in-use bit, stopping a running scan first.
void set_in_use_bit(int16_t mod_no, bool on);
bool rsx_test_in_use_bit(int16_t mod_no);

}  // namespace tpxm
