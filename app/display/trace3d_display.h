// Drawing a window's 3D trace: the module pages it needs brought into the page buffer (read
// from the module on hardware, generated in simulation), its curves filled into the trace's
// accumulator, the largest count found for the automatic maximum, and the trace drawn in the
// window's display style.
#pragma once

#include "app/display/graph_windows.h"

namespace tpxm {

// The font of the curve stack's labels, stored with every label the stack draws.
inline constexpr const char* kStackLabelFont = "QDMetaFont1";

// Draws the 3D trace of `window` into graph `graph` of `panel`: a curve stack (style 0), an
// intensity image (style 1) or the OpenGL surface of the measurement panel (style 2). Nothing is
// drawn for a trace whose windows sum nothing (combos 0). A newer layout of the trace
// (display_interrupted) while the curves are filled deletes the graph's plots, clears the
// trace's handles and asks for a redisplay.
void display_3D_trace(int panel, int graph, graph_window* window);

}  // namespace tpxm
