// Whether the main graph shows bars instead of curves.
#pragma once

#include <cstdint>

namespace tpxm {

// 1 when every decay trace is a single count (no time resolution) and is shown as a bar.
extern int32_t disp_mode;

}  // namespace tpxm
