// The memory fill of a start or a continuation: filling the histogram memory of every active
// module with the offset value, waiting until the modules have finished, and the report of a
// failed module call that ends the entry into the run status.
#pragma once

#include <cstdint>

namespace tpxm {

// One entry's fill: set when a fill was started that the modules finish in the background (the
// fill call returned a value above 0); the wait for the fill clears it.
struct FillState {
  bool pending = false;
};

// The result of a fill call: a value above 0 sets the fill pending and gives 0; 0 and the
// negative library errors are returned as they are.
int16_t note_fill(FillState& fill, int16_t r);

// Fills the whole memory of every active module: page 0 of both banks of an EVT module with
// evt_offset_value, else every block of every page with offset_value. 0 or the library error.
int16_t fill_all(FillState& fill);

// Fills page `page` (0-based; -1 every page) of every active module with offset_value.
int16_t fill_page(FillState& fill, int32_t page);

// Waits for a pending fill (test_fill_state: up to 2.5 s per module). 0 when nothing was
// pending or every module has finished (the fill is no longer pending), else the error: -25
// when a module still fills, or the library error.
int16_t wait_for_fill(FillState& fill);

// Reports the library error `r` with its text and gives 0, the result of a failed entry.
int16_t run_error(int16_t r);

}  // namespace tpxm
