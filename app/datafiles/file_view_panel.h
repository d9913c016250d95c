// The file-view panel: a list of .wfx data files that a slide show loads one after the other,
// each exactly as the load panel would load it, with a display time, a key press or a click
// between two files. The list is built by choosing or dropping files or from a list file, can
// be reordered, and survives between runs in the default list file. User-interface thread only.
#pragma once

#include <string>

#include "app/datafiles/file_view_commands.h"  // InitFileViewCallback, update_file_list
#include "app/datafiles/file_view_state.h"     // fileview_status, set_fileview_status
#include "app/shell/panel_handles.h"           // fview_panel: the panel's handle, 0 while not loaded

namespace tpxm {

// Event the load action sends to FviewCtrlCallback (control 0) when a file-view load ended;
// e1 carries was_cmd_load_file.
inline constexpr int kEventFviewLoadEnded = 1002;
// The default list file's name, in the folder of the start-up setup file.
inline constexpr char kFviewListName[] = "fileview_list.txt";
// A listed path has at most this many characters; a list-file line of more than
// kFviewLineMax characters ends the reading of the list file.
inline constexpr int kFviewPathMax = 259;
inline constexpr int kFviewLineMax = 262;
// The label colour of a file that was missing when its list file was read.
inline constexpr int kFviewMissingColor = 0x808080;

// Panel events: clicks and keys advance a waiting slide show, dropped files join the list.
int Fview_Callback(int panel, int control, int event, void* data, int e1, int e2);
// The panel's controls, the main panel's stop-file-view button, and the load action's report
// (control 0, kEventFviewLoadEnded). Returns 0.
int FviewCtrlCallback(int panel, int control, int event, void* data, int e1, int e2);
// Sets the load panel's state as if the operator had chosen the data file `path` there and
// reads its information. Returns 0.
int prepare_load_action(const char* path);
// The settings on the panel, the information box's visibility and the dimming of the
// slide-show state; the main panel's stop-file-view button is shown while a show runs.
void show_fileview_settings();
// Writes the listed paths in tree order, one "path\r\n" a line, to `path`: a new file that
// replaces the old one only once it is whole. 0, or -1 with "BFILE_OPEN" reported (the old file
// stays as it was).
int write_fileview_list(const char* path);
// Appends the .wfx lines of the list file `path` to the list (missing files grey). 0, or -1
// with "BFILE_OPEN" reported when it cannot be opened (the list unchanged).
int read_fileview_list(const char* path);
// The list as it stands: the number of listed files, the path of the file at tree position
// `pos` ("" when there is none or its entry is empty), the current position of the show, and
// the default list file ("" until the panel was first opened).
int fileview_file_count();
std::string fileview_path_at(int pos);
int fileview_position();
const std::string& fileview_default_list();

// The slide show's events; fileview_event looks up the step that the event leads to from
// the current fileview_status.
enum class FviewEvent : int {
  kStart,            // Start with files listed
  kTick,             // the main timer's tick
  kTimeUp,           // the tick found the display time over
  kLoadEndedWait,    // a load ended, the display time runs
  kLoadEndedAtOnce,  // a load ended, the next file follows at once
  kLoadEndedKey,     // a load ended, the operator advances
  kOperator,         // a click or key with key-or-click advance on
  kStop,             // Stop, the main panel's stop command, "Stop File View"
};
void fileview_event(FviewEvent e);

// Registers the panel's callbacks by name (InitFileViewCallback does it before loading).
void register_file_view_callbacks();

// Test seams, each returning the hook it replaces (nullptr: none, or the default):
// - a hook that FviewCtrlCallback hands every call to first; true takes the call;
// - a hook that set_fileview_status hands every step to first; true takes the step;
// - the load the show starts for the current file (default: the load panel's Load command).
using FviewCallHook = bool (*)(int control, int event, int e1);
FviewCallHook set_fview_call_hook(FviewCallHook hook);
using FviewStepHook = bool (*)(int step);
FviewStepHook set_fview_step_hook(FviewStepHook hook);
using FviewLoader = void (*)();
FviewLoader set_fview_loader(FviewLoader loader);

// Back to the state after load: no list, no show, the panel forgotten (discarded when loaded).
void file_view_reset();

}  // namespace tpxm
