// The per-module indicators of the main panel and the scan-clock panel, as tables of control
// ids that the menu-bar set-up rearranges when a single module is active: their set-up per
// measurement mode, the FIFO-usage and scan-clock steps of the rate display cycle, and the
// scan-clock panel shown while the pointer is over the scan-clock LEDs. User-interface thread.
#pragma once

#include <array>
#include <cstdint>

#include "app/datafiles/meas_info.h"

namespace tpxm {

extern std::array<int32_t, 4> sled_ctrl;    // sync LEDs of the main panel, one per module
extern std::array<int32_t, 4> scled_ctrl;   // scan-clock LEDs of the main panel
// FIFO slots: a TPX module m uses slot m; an EVT module m the slots 2m and 2m + 1.
extern std::array<int32_t, 8> fled_ctrl;    // FIFO-overflow LEDs of the main panel
extern std::array<int32_t, 8> fslide_ctrl;  // FIFO-usage bars of the main panel
extern std::array<int32_t, 4> frled_ctrl;   // frame, line and pixel clock LEDs of the
extern std::array<int32_t, 4> linled_ctrl;  // scan-clock panel, one per module
extern std::array<int32_t, 4> pixled_ctrl;
extern int32_t last_fled;                   // highest active module number
extern std::array<int16_t, 8> fifo_led_on;  // the overflow LED of the slot is lit
extern int scanclk_panel;                   // the scan-clock panel, 0 not loaded
extern std::array<int16_t, 4> last_scan_clk_state;  // clock state last shown per module
extern int16_t test_sync_clk;   // the scan-clock indicators are in use
extern int32_t ext_pxl_clk;     // SP_PIX_CLK: the pixel clock comes from outside
struct MousePoint {
  int32_t x = 0, y = 0;
};
extern MousePoint mouse_pt;     // the pointer where the scan-clock LEDs saw it last

// Sets the indicators up for the measurement mode: the scan-clock LEDs (scan modes with
// clocks, FIFO image mode), the FIFO-usage bars and overflow LEDs (FIFO and EVT modes), their
// headings, and the LEDs of the scan-clock panel. Clears last_scan_clk_state.
void init_fifo_scan_leds();
// The FIFO step of the display cycle: usage bar and overflow LED of every FIFO of the active
// modules; an overflow during a measurement sets the description's stop flags to 1.
void show_fifo_indicators();
// The scan-clock step of the display cycle: the clock state of every module with clocks, ORed
// into the stop flags during a measurement, on the LEDs when it changed.
void show_scan_clocks();
// Pointer moves over the scan-clock LED of module last_fled: the scan-clock panel is shown
// while the pointer is over the row of LEDs and their heading. Returns 0.
int ScanClkCbk(int panel, int control, int event, void* data, int e1, int e2);

// The steps as plain functions of their inputs.
// A FIFO usage (0..1, clamped) as bar percentage and fill colour.
struct UsageLook {
  double percent = 0;
  int fill_color = 0;
};
UsageLook fifo_usage_look(float usage);
// Line and frame clock present, and the pixel clock too when it comes from outside.
bool scan_clocks_good(int16_t state, bool external_pixel_clock);
// The pointer region of the scan-clock LED `led` widened leftwards to `left_edge`.
bool inside_hover_region(int led_top, int led_left, int led_height, int led_width, int left_edge,
                         int x, int y);

// Back to the panel files' ids, nothing lit, no scan-clock panel.
void main_panel_indicators_reset();

}  // namespace tpxm
