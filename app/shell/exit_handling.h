// Ending the program: the Exit command of the menu bars with its exit dialog and questions, a
// link client's "Quit", and the callback that swallows events. User-interface thread only.
#pragma once

#include <cstdint>

namespace tpxm {

// The calls of the exit's "Yes" path that tests record; every entry is set.
struct ExitCalls {
  void (*stop_modules)();   // TPX_stop_measurement for every active module
  void (*test_flyback)();
  int16_t (*set_status)(int16_t code);
  void (*update_app_attr)();
  int (*save_app_attr)();
  void (*save_panel_positions)();
  int32_t (*store_predifined_setups)(int free_names);
  int16_t (*save)(int16_t module, int16_t no_of_modules, int16_t mode, const char* file_name,
                  char** info_lines, int16_t flag);
  void (*delete_temp_list_files)(int exit_flag);
  void (*quit_user_interface)(int code);
};
// Replaces the calls (null: the program's own). Returns the previous table.
const ExitCalls* set_exit_calls(const ExitCalls* calls);
extern const ExitCalls kProgramExitCalls;

// The Exit command, by the window it came from: the 2D and 3D data windows return to the main
// window; another panel only sets `done`; the main panel asks with the dialog "DONE" (and,
// while measuring or with unsaved results, a question), keeps the configuration when ticked
// and ends the event loop.
void ExitCallback(int menubar, int item, void* data, int panel);
// The exit dialog's Exit and Cancel buttons: on commit the int at `data` becomes 1 and the
// popup goes. Returns 0.
int ExitCtrlCallback(int panel, int control, int event, void* data, int e1, int e2);
// A link client's "Quit" (only while server_active is set). During the exit dialog it acts as
// its Exit button. Otherwise, after the server callback has returned, an idle program with
// nothing unsaved ends, keeping its configuration as PR_AUTCFG says; while measuring or with
// unsaved results the Exit command runs, so that the operator decides.
void quit_server();
// The end of a program that runs without its windows when its work cannot go on: as the end of
// an idle program on a "Quit" (the measurement stopped, the configuration kept as PR_AUTCFG
// says), with nobody asked.
void end_unattended();
// Swallows the event. Returns 1.
int DummyCallback(int panel, int control, int event, void* data, int e1, int e2);

// The exit dialog while the Exit command waits for it (and after the program's end), else 0.
int exit_dialog_panel();

// True once when the program's end was asked while no event loop ran (a link client's "Quit"
// handled during the start-up): the main window then does not enter its loop.
bool take_end_before_loop();

// Back to the state after load (the calls table too); a loaded dialog is forgotten.
void exit_handling_reset();

}  // namespace tpxm
