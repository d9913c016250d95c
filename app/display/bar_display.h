// Whether the main graph shows bars instead of curves.
#pragma once

#include <cstdint>

#include "app/display/trace_display.h"

namespace tpxm {

// 1 when every decay trace is a single count (no time resolution) and is shown as a bar.
// disp_mode: app/display/trace_display.h

}  // namespace tpxm
