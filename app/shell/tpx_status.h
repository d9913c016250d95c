// The status line of the main window and its refresh markers.
#pragma once

#include <cstdint>

namespace tpxm {

// Refresh markers of the status line: the last whole second shown, or 0xFFFF to force a redraw
// of the collection (c_count) or repeat time (r_count); r_count 0xFFFE: results are being saved.
extern int32_t r_count;
extern int32_t c_count;

// Rebuilds the status line from the system status, the mode, r_count and c_count.
void display_tpx_status();

}  // namespace tpxm
