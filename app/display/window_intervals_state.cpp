// The window records of the data axes.
#include "app/display/window_intervals.h"

namespace tpxm {

std::array<window_intervals, 5> wind{};

}  // namespace tpxm
