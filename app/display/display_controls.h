// The display controls of the graph windows as the main panel's set-up drives them: the
// display-mode controls, the message over a graph, the graph attributes and the scale sliders.
#pragma once

#include <cstdint>

#include "app/display/graph_windows.h"
#include "app/display/traces.h"
#include "app/shell/extended_slider.h"

namespace tpxm {

// Dims (1) or enables (0) the display-mode controls.
void dim_display_ctrls(int dim);
// Shows (show 1) or hides the message text over the graph of `window`.
void show_dmes(graph_window* window, const char* message, int show);
// Sets the axes and plot attributes of calc_gr for 2D or 3D display (mode 0: all of them).
void set_2dgraph_attributes(int mode);
void set_3dgraph_attributes(int mode);
// Refreshes the Y and X scale sliders of calc_gr from its axes.
void update_yscale_slide();
void update_xscale_slide();
// Refreshes only the current range of the Y slider `slider` from active_gr.
void set_curr_yscale_slide(ext_slide* slider);
// The largest count of `trace` (null: of every active decay trace) over points first .. last.
uint32_t find_trace_max(trace_2d* trace, int32_t first, int32_t last);

}  // namespace tpxm
