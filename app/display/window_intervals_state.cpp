// The window records of the data axes.
#include "app/display/window_intervals.h"

namespace tpxm {

std::array<window_intervals, kNoOfDataAxes> wind{};

void window_intervals_reset() { wind.fill(window_intervals{}); }

}  // namespace tpxm
