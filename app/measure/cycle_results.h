// Saving the results of a cycle: which descriptions and data an autosave file holds, the save
// under the autosave name with the advance of the name's cycle number, and the save of the
// memory's contents under a given name for the hand-over to the spectroscopy program.
#pragma once

#include <cstdint>

namespace tpxm {

// Saves the results of all active slots (`module` -1, from the first active slot on) or of
// one slot into spec_filename, unless autosave is 2 and cycles remain. Afterwards the name
// carries the number of the next cycle (in repeat mode it returns to 1 after the last cycle).
// 1 when saved or nothing was due; 0 when the save failed (the name stays) or the name has no
// extension (saved, not advanced).
[[nodiscard]] int save_results(int16_t module);

// Saves every description in memory into `file_name`. The writer's result (0, -1); -2 for a
// null or empty name; -3 when there is nothing to save.
[[nodiscard]] int save_curr_results(int16_t module, const char* file_name);

// Builds file_info_blocks from every description with data of the active slots of the range
// (`module` -1: from the first active slot on). In the FIFO modes every FCS data set is listed
// and of each other kind only the first description of each routing channel.
void fill_file_info_blocks(int16_t module);

}  // namespace tpxm
