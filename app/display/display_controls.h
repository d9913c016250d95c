// The display controls of the graph windows as the main panel's set-up drives them: the
// page controls, the message over a graph, the graph attributes and the scale sliders.
#pragma once

#include <cstdint>

#include "app/display/graph_axes.h"
#include "app/display/graph_windows.h"
#include "app/display/scale_slides.h"
#include "app/display/traces.h"
#include "app/shell/extended_slider.h"

namespace tpxm {

// Dims (1) or enables (0) the main panel's page controls while a measurement runs.
void dim_display_ctrls(int dim);
// Shows (show 1) or hides the message text `message` over graph `graph` of `panel`.
void show_dmes(int panel, int graph, int message, int show);
// The largest count of `trace` (null: of every active decay trace) over points first .. last.
uint32_t find_trace_max(trace_2d* trace, int32_t first, int32_t last);

}  // namespace tpxm
