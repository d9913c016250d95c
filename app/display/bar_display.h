// The bar display of the main graph: one vertical bar per shown decay trace when every trace is
// a single count.
#pragma once

#include <array>
#include <cstdint>

#include "app/display/trace_display.h"

namespace tpxm {

// 1 when every decay trace is a single count (no time resolution) and is shown as a bar.
// disp_mode: app/display/trace_display.h

// The bar controls of the main graph panel and their value displays, entry k for the k-th shown
// decay trace; 0 where no control exists. Entry 0 is always the panel's bar 3 and value 2.
inline constexpr int kBarCtrl = 3, kBarValueCtrl = 2;
extern std::array<int, 8> bar_ctrls, bar_value_ctrls;

// Only the panel's own bar and value display.
void bar_display_reset();

}  // namespace tpxm
