// The status line of the main window and its refresh markers.
#pragma once

#include <cstdint>

namespace tpxm {

// Refresh marker of the status line's repeat time: the last whole second shown, 0xFFFF to
// force a redraw, 0xFFFE while results are being saved. Its twin for the collection time is
// c_count (app/measure/measure_state.h).
extern int32_t r_count;

// Rebuilds the status line from the system status, the mode, r_count and c_count.
void display_tpx_status();

// Back to the state after load: the repeat time not shown yet.
void tpx_status_reset();

}  // namespace tpxm
