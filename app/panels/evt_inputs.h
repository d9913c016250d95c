// The EVT input configuration: the edges of the image clock inputs of each module.
#pragma once

#include <array>
#include <cstdint>

#include "app/params/parameter_tables.h"

namespace tpxm {

// Per module the edge bit (0 or 1) of the frame, line and pixel clock input.
extern std::array<std::array<int16_t, 3>, kModuleSlots> img_clk_slope;
// Per module the channel of the frame, line and pixel clock (-1 none): channels 0..9 on the first
// TDC, 10..19 on the second.
extern std::array<std::array<int16_t, 3>, kModuleSlots> img_clk_ch;

}  // namespace tpxm
