// Marking the memory blocks of a measurement: at its start the blocks it fills are tied to the
// current description, which is stamped and given a number of its own; after an automatic
// save the not-saved marks of what was saved are removed. Image sequences get one description
// per step.
#pragma once

#include <cstdint>
#include <vector>

namespace tpxm {

// used = 1: marks the blocks of the measurement about to start (FIFO modes: discards every
// block mark and numbered description instead), stamps the current description of every
// active module and, outside the FIFO modes, turns the working description into a numbered
// one. used = 0: removes the not-saved marks of the current page's blocks and description,
// of the first active module only. Nothing happens unless system_status is 100 or 400.
void mark_used_blocks(int used);

// mark_used_blocks for an image sequence of `steps` steps from page meas_page on, one
// description per step: their numbers go into scan_meas_info_no, and cur_meas_info_no ends at
// the first step's number (used = 1).
void mark_image_blocks(int steps, int used);

// The storage behind scan_meas_info_no while mark_image_blocks has sized it.
extern std::vector<int16_t> scan_meas_info_store;

// Back to the start state: the step numbers released.
void block_marking_reset();

}  // namespace tpxm
