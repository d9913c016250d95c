// The per-module indicators of the main panel and the scan-clock panel, as tables of control
// ids that the menu-bar set-up rearranges when a single module is active, and what the rate
// display remembers of them. Their owner (the FIFO and scan-clock indicators) fills them;
// until it is built they are plain globals with the panel files' ids.
#pragma once

#include <array>
#include <cstdint>

#include "app/measure/meas_codes.h"

namespace tpxm {

extern std::array<int32_t, kModuleSlots> sled_ctrl;    // sync LEDs of the main panel, one per module
extern std::array<int32_t, kModuleSlots> scled_ctrl;   // scan-clock LEDs of the main panel
// FIFO slots: a TPX module m uses slot m; an EVT module m the slots 2m and 2m + 1.
extern std::array<int32_t, 8> fled_ctrl;    // FIFO-overflow LEDs of the main panel
extern std::array<int32_t, 8> fslide_ctrl;  // FIFO-usage bars of the main panel
extern std::array<int32_t, kModuleSlots> frled_ctrl;   // frame, line and pixel clock LEDs of the
extern std::array<int32_t, kModuleSlots> linled_ctrl;  // scan-clock panel, one per module
extern std::array<int32_t, kModuleSlots> pixled_ctrl;
extern int32_t last_fled;                   // highest active module number
extern std::array<int16_t, 8> fifo_led_on;  // the overflow LED of the slot is lit
extern int scanclk_panel;                   // the scan-clock panel, 0 not loaded

// Back to the panel files' ids, nothing lit, no scan-clock panel.
void main_panel_indicators_reset();

}  // namespace tpxm
