// The EVT input configuration: the edges of the image clock inputs of each module.
#pragma once

#include <array>
#include <cstdint>

#include "app/params/parameter_tables.h"

namespace tpxm {

// Per module the edge bit (0 or 1) of the frame, line and pixel clock input.
extern std::array<std::array<int16_t, 3>, kModuleSlots> img_clk_slope;

// Derives and applies the special inputs of EVT module mod_no (-1: all).
void configure_evt_spec_inputs(int mod_no);

}  // namespace tpxm
