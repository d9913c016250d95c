// The save panel: the operator's dialog that writes the program's state into a setup file or a
// data file (chosen modules, sets or single blocks, description texts) through `save`.
#pragma once

#include <array>
#include <string>

#include "app/datafiles/data_file_state.h"   // init_save_panel, save_init_done
#include "app/datafiles/file_info.h"         // save_info_texts, the operator-changed flags
#include "app/datafiles/info_lines.h"        // kDescriptionLines

namespace tpxm {

// The menu command: loads the panel on first use, refreshes and shows it, or brings it to the
// front when it is shown already.
void InitSaveCallback(int menubar, int item, void* data, int panel);
// Panel events: 1 (swallowed) while a save is in progress, else 0.
int Save_Callback(int panel, int control, int event, void* data, int e1, int e2);
// Every control but the item list. 0.
int SaveControlCallback(int panel, int control, int event, void* data, int e1, int e2);
// The item list: check marks, Shift ranges and the Info button's state. 0.
int SaveListCallback(int panel, int control, int event, void* data, int e1, int e2);

// Registers the panel's callback names with the UI layer.
void register_save_panel_callbacks();

// Description lines handed to `save`: 1 version, 5 author, 6 company, 7 .. 18 contents lines;
// a null entry is missing (the writer stops the contents at the first missing or empty one).
// The texts live in the panel's own storage of 128 bytes per entry.
extern std::array<char*, kDescriptionLines> save_info_lines;

// Shows entries 5 to 19 of `lines` in the panel's author, company and contents fields.
void show_description_lines(char* const* lines);

// The panel's file names: the one being edited (full path) and the proposals of each kind.
struct SaveNames {
  std::string name, dir, file_part;
  std::string last_data = "*.wfx", last_setup = "*.set";
};
const SaveNames& save_panel_names();
// The status of the name being edited: 0 no usable name, 1 the file exists, 2 a new file.
int save_panel_status();
// 1 while the Save button is active.
int save_panel_enabled();

// Test seam: the block-information call of the Info button (manage_block_info_panel by
// default); null restores it. The previous one.
using SaveInfoAction = void (*)(int parent, int mode, const uint32_t* blocks, uint32_t selected,
                                int32_t count, int in_file, const char* file_name);
SaveInfoAction set_save_info_action(SaveInfoAction action);

// Back to the state after load: the panel forgotten (discarded when loaded), the names and
// texts at their start values, the selection tables released.
void save_panel_reset();

}  // namespace tpxm
