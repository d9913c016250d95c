// The start-up of the acquisition program: its paths and file names, the steps from the
// command line to the main window, and what it gives the rest of the program (the message and
// error output files, the start of the event loop, the shutdown).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "tpxlib/tpx_capi.h"

namespace tpxm {

// The message file; default "tpx_err.dat" in the program's directory, where the build puts it.
extern std::string error_dat;
// The error output file; default "tpx_err.out" in the data directory.
extern std::string error_out;

// Set once the main window's event loop runs. Before it a report with a missing message file or
// an undefined id ends the program (nothing can be lost yet); from then on it does not.
extern std::atomic<bool> event_loop_started;

// The directory of the running program, and the user's data directory
// ($XDG_DATA_HOME/qd, else $HOME/.local/share/qd), both without a trailing separator.
std::string program_dir();
std::string user_data_dir();

// Paths and names of the run; directories end in '/', every name keeps its case.
extern std::string app_dir;          // the program's directory
extern std::string data_dir;         // the file dialogs' directory
extern std::string auto_set_file;    // the setup loaded at start; afterwards the default again
extern std::string setup_file_name;  // the file dialogs' patterns: "*.set" and "*.wfx"
extern std::string data_file_name;
extern int setup_from_command_line;  // 1: graph window 1 is placed from the start-up setup
extern int show_info_panel;          // 0 after -info
extern int auto_config;              // PR_AUTCFG: the start-up setup is applied
extern int qd_app_type;              // application index of the registry settings

// The calls start-up makes that tests fake; every entry is set.
struct StartupCalls {
  // The program's directory without a trailing separator; false when it cannot be had.
  bool (*project_dir)(std::string* dir);
  int (*enter_dir)(const char* dir);   // makes it the current directory
  int32_t (*register_app)(int32_t app, const char* program, int32_t mode, char* data_dir);
  int16_t (*init_system)(const char* ini_file);
  int16_t (*get_mode)();
  int16_t (*set_mode)(int16_t mode, int16_t force_use, int32_t* in_use);
  int (*info)(int about);
  int (*load)(int file_kind, const char* name, int load_part, int setup_part);
  int16_t (*allocate_page_memory)(int32_t buf_bytes);
  int (*start_link_server)();
  void (*init_mtr_device)(const char* config_file);
  void (*manage_meas_panel)();
  void (*shutdown)();
  void (*init_windows)();  // the window records of axes 0 to 4 from the system parameters
};
// Replaces the calls (null: the program's own). Returns the previous table.
const StartupCalls* set_startup_calls(const StartupCalls* calls);
const StartupCalls* startup_calls();
extern const StartupCalls kProgramStartupCalls;

// The program: runs the start-up, the main window and the shutdown. -1 when start-up fails,
// else 0.
int tpxm_main(int argc, char** argv);

// Registers the callbacks of every panel file the program loads.
void register_program_callbacks();

// Module data bytes of each active slot for the current module type.
int32_t module_buffer_bytes();

// Back to the state after load (the calls table too).
void startup_reset();

}  // namespace tpxm
