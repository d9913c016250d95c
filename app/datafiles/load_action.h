// The load action: what the load panel's Load button does with the choice made on the panel.
// It checks that the chosen file fits the modules in use, derives where the blocks go, warns
// about what would be lost and calls the reader, then brings the program in line with what was
// loaded and reports the end to the panel that asked. User-interface thread only.
#pragma once

#include <cstdint>

namespace tpxm {

// Runs the load of the chosen file from the load panel `panel`.
void load_action(int panel);

// The file's module family and type against the modules in use. `text` (at least 256 bytes,
// may be null) receives the message shown. 1 go on, 2 refused, or the button of the
// "load nevertheless" question (1 Yes, 2 No, 3 Stop File View).
int check_file_mode(char* text);

// The number (at least 1) of the first not-saved description of `module` whose blocks overlap
// the memory blocks first..last (0-based), or 0.
int find_unsaved_meas_info(int32_t first, int32_t last, int module);

// What the last action found while it derived destinations: low four bits 1 more blocks than
// memory, 2 a multi-module file on one module, 11 some block does not fit; 0x20 loading would
// overwrite data not saved yet.
extern int load_problems;
inline constexpr int kLoadProblemUnsaved = 0x20;

// Test seams: the reader the action calls (the data-file reader `load` by default) and the
// rebuild after the parameters changed (changed_para_action by default); null restores the
// default. Each returns the previous one.
using LoadReader = int (*)(int file_kind, const char* name, int load_part, int setup_part);
LoadReader set_load_reader(LoadReader reader);
using LoadRebuild = void (*)(int kind);
LoadRebuild set_load_rebuild(LoadRebuild rebuild);

// Back to the state after load: no problems noted, the program's own reader and rebuild.
void load_action_reset();

}  // namespace tpxm
