// The EVT input configuration: the edges of the image clock inputs of each module.
#pragma once

#include <array>
#include <cstdint>

#include "app/params/parameter_tables.h"

namespace tpxm {

// Per module the edge bit (0 or 1) of the frame, line and pixel clock input.
extern std::array<std::array<int16_t, 3>, kModuleSlots> img_clk_slope;
// Per module the input channel of the frame, line and pixel clock; -1 where none is assigned.
// Channels 0..9 belong to an EVT module's first TDC, 10..19 to its second.
extern std::array<std::array<int16_t, 3>, kModuleSlots> img_clk_ch;

// Derives, for one EVT module or all (negative), its special inputs: the reference channel
// (FCSmod) and the image clock channels (img_clk_ch), from the input configuration, and
// applies them to the module.
void configure_evt_spec_inputs(int mod_no);


}  // namespace tpxm
