// The portion size of the photon-stream analysis.
#pragma once

namespace tpxm {

// Recomputes max_ph_read, the most FIFO words one tick reads from a module and hands to the
// analysis, from the buffer size, the display time and the mode.
void calc_max_ph_read();

}  // namespace tpxm
