// One curve of a 3D trace's curve stack: a filled polygon closed along its slanted baseline,
// with the points as a waveform over it when the trace style asks for them.
#pragma once

#include <cstdint>
#include <span>

#include "app/display/graph_windows.h"

namespace tpxm {

// Draws curve `curve` of the window's 3D trace from `data` (counts by point, at least
// last_point + 1 of them) into graph `graph` of `panel`; the polygon's handle goes to the
// trace's slot of the curve in Plot3DHandle (the slot counted from first_curve once
// last_curve reaches 128; reversed Y puts last_curve in front). A failed plot deletes every
// plot of the graph, clears the trace's handles and reports "E_DISP_CURVE". Nothing is drawn
// for a curve without a slot or data too short.
void plot_3d_curve(int32_t curve, int panel, int graph, const graph_window& window,
                   std::span<const uint32_t> data);

}  // namespace tpxm
