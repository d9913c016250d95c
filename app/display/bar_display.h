// The bar display of the main graph (one vertical bar per shown decay trace when every trace is
// a single count), the message over a graph, the size of a window that keeps its data's aspect
// ratio, and the dimming of the main panel's page controls.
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
// The strips that cover the plot area's lower edge in the bar display.
inline constexpr int kBarCoverCtrl = 15, kBarStripCtrl = 14;
extern std::array<int, 8> bar_ctrls, bar_value_ctrls;

// Lays the bars out over active_gr's graph, one per shown decay trace, creating and discarding
// copies of bar 0 as their number changes; labels and colours them by their traces.
void show_vbars();
// Gives the bar of decay trace `trace` (0..7) its trace's colour; nothing when it has no bar.
void set_slide_color(int trace);

// The ratios of the fixed-aspect size: the parent area's height / width, the data's rows per
// shown point, and the screen's pixel correction.
extern float area_aspect, data_aspect, screen_aspect;
// The size of a window of area a_width x a_height whose plot area is p_width x p_height when
// it keeps the data's aspect ratio; `both` lets the second dimension be corrected as well.
void calc_fixed_aspect_size(int* width, int* height, int a_width, int a_height, int p_width,
                            int p_height, int both);

// Only the panel's own bar and value display; the ratios 1.0.
void bar_display_reset();

}  // namespace tpxm
