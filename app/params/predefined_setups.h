// Predefined setups: up to ten named references to setup files (.set) or data files (.wfx)
// whose setup part is loaded. The list lives in the registry value "Setups" of the program's
// application settings; the SET panel loads one setup with one action and keeps the row of the
// setup in force marked, the MSET panel edits the list or builds it from a directory. Files of
// the default-setups directory and the listed files are protected against being overwritten.
// Everything runs on the user-interface thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qd {
struct control_help;
}  // namespace qd

namespace tpxm {

inline constexpr int kMaxSetups = 10;
inline constexpr size_t kMaxSetupText = 258;  // characters of a name or a path
inline constexpr int32_t kSetupsApp = 1;      // application index of the program's settings
inline constexpr const char* kSetupsValue = "Setups";

// The list, entries 0..no_of_setups-1.
extern std::array<std::string, kMaxSetups> set_names;   // names shown to the operator
extern std::array<std::string, kMaxSetups> set_paths;   // paths of the files, case kept
extern std::array<uint8_t, kMaxSetups> set_data_flag;   // 0 setup file, 1 data file
extern std::array<int32_t, kMaxSetups> set_loaded;      // 1: last loaded from the SET panel
extern int32_t no_of_setups;
extern int32_t set_loaded_no;  // entry whose settings are in force unchanged, -1 none
extern int32_t set_visible;    // 1 while the SET panel is shown
extern int set_panel;          // panel handles, 0 until loaded
extern int mset_panel;

// Event the load command sends to SetCtrlCallback when a load it performed has ended; bit
// kSetLoadDone of event data 1 tells that the setup chosen on the SET panel was loaded.
inline constexpr int kEventSetLoadEnded = 1002;
inline constexpr int kSetLoadDone = 0x100;

// ---- the registry value ----
// Layout: a signed count byte, then per entry the name and the path, each ending with a zero
// byte, and the flag byte (0 or 1).
struct SetupEntry {
  std::string name;
  std::string path;
  uint8_t data_flag = 0;
};
// The complete entries of `bytes`, at most kMaxSetups. A name or path longer than
// kMaxSetupText or without its terminator ends the reading, as does a path after which no byte
// remains (that entry is dropped); a byte other than 0 or 1 after a path is not a flag but the
// start of the next entry, whose predecessor keeps flag 0.
std::vector<SetupEntry> decode_setup_list(std::span<const uint8_t> bytes);
// The value holding `entries` (all of them; the caller keeps to kMaxSetups).
std::vector<uint8_t> encode_setup_list(std::span<const SetupEntry> entries);

// Clears the list, every set_loaded flag, set_loaded_no (-1) and set_visible, then reads the
// registry value; a missing, empty or unreadable value leaves the list empty.
void init_predifined_setups();
// Writes the list to the registry value; with `free_names` also releases the texts (program
// exit). 0 or the registry's negative error.
int32_t store_predifined_setups(int free_names);

// ---- SET panel ----
// Menu command: shows the SET panel (menu item 0: the start-up re-opening it, which does
// nothing without setups). Loads it on first use; "LOAD_PANEL" with "SET" when that fails.
void InitSetupsCallback(int menubar, int item, void* data, int panel);
// Shows the list on the SET panel.
void init_set_panel();
// Creates the balloon help of the ten name controls (texts: the paths).
int32_t create_set_help();
// The balloon help of the name controls, null before the panel is loaded.
const qd::control_help* set_help();
int SetupsCallback(int panel, int control, int event, void* data, int e1, int e2);
int SetCtrlCallback(int panel, int control, int event, void* data, int e1, int e2);
// After the operator changed a parameter: the settings in force are no longer the loaded
// setup's (set_loaded_no -1, the SET panel redrawn when shown); the name keeps its mark.
void check_set_panel();
// A file loaded other than from the SET panel: every mark cleared, the SET panel redrawn.
void clear_set_loaded_marks();

// ---- MSET panel ----
void open_mset_panel(int index);
void update_mset_panel(int index);
int MsetCallback(int panel, int control, int event, void* data, int e1, int e2);
int MsetCtrlCallback(int panel, int control, int event, void* data, int e1, int e2);
// Builds the list from the setup files of a directory the operator chooses.
void create_setup_list();
// 1 when `dir` holds a "*.set" or a "*.wfx" file, else 0.
int dir_has_setups(const std::string& dir);
// Appends the correct setup files, then the correct data files of `dir` while fewer than
// kMaxSetups entries exist; returns the number added.
int add_setups_from_dir(const std::string& dir);
// The kind of a file by its extension: 1 setup file ("set"), 0 data file ("wfx"), -1 neither.
int setup_file_kind(const std::string& path);

// ---- protection ----
// 1 (after a warning popup) when `path` lies in the default-setups directory or names the file
// of a listed setup, whatever its spelling; else 0.
int test_if_predefined_setup(const char* path);

// Registers the panels' callback names with the UI layer.
void register_predefined_setup_callbacks();
// Back to the state after load: empty list, no panels (the handles are forgotten).
void predefined_setups_reset();

}  // namespace tpxm
