// Ties memory blocks to measurement descriptions: finding a free description number, turning
// the working description into a numbered one, tying one block to the current number (block
// mode) or giving the current description its block range and trimming the others (range
// mode), and releasing every numbered description in FIFO mode.
#pragma once

#include <cstdint>

#include "app/datafiles/meas_info.h"

namespace tpxm {

// A free description number: the first of 1 .. no_of_meas_info_blocks - 1 without blocks on
// any active module (in the moments mode always 1 once it exists), else a new number for which
// every active module gets a zeroed description. -1 when all 1024 numbers are in use or a
// description cannot be allocated ("NOT_ALLOC" reported; nothing changes then).
int find_meas_info_no();

// Turns the working description into a numbered one: finds a number d, ties the used blocks
// still carrying number 0 to it (block mode), copies the current description and its index
// record to d and makes d current. Returns d, or a negative value with nothing changed.
int update_meas_info_used();

// Ties block `block` of module slot `module` to the current description number.
void actualize_block_info(int module, int block);

// Moves block `block` of slot `module` from the description it carries (its number when the
// block's use code is 5 or more, else 0) to the current one: when the two differ, the old one
// loses the block (left without blocks it holds nothing unsaved) and, while it keeps others,
// its first block becomes the lowest block that still carries it; the current one gains the
// block. The block's record takes the current number; its kind, use code and not-saved mark
// are the caller's. Returns the old number, or -1 when the block has no record (nothing
// changes).
int move_block_to_current_meas_info(int module, int block);

// Range mode: the current description keeps its range, the ranges of the other descriptions
// are trimmed where they overlap it. 0 when the current description has no blocks, else
// no_of_meas_info_blocks.
int actualize_m_info(int module);

// Stamps description `block` of module slot `m` at the start of its measurement: `time`
// (hh:mm:ss) and `date` (yyyy-mm-dd) from the clock, or copied from `first` when given (the
// later steps of an image sequence), the model name and code, serial number and FPGA version
// of the module, and a reset stop info (rates flagged when `rate_display_on`, `cur_page`).
void stamp_meas_info(int m, meas_info_block* block, const meas_info_block* first,
                     bool rate_display_on, int32_t cur_page);

// Every numbered description of every slot is freed and its index record cleared, the count
// goes back to 1 and the current number to 0; meas_info and cur_meas_info are refreshed.
void release_numbered_meas_info();

// Test seam: while set, `hook` is asked before each description allocation and fails it by
// returning true; nullptr removes it.
using MeasInfoAllocHook = bool (*)();
void set_meas_info_alloc_hook(MeasInfoAllocHook hook);
// True when the hook fails the next allocation.
bool meas_info_alloc_fails();

}  // namespace tpxm
