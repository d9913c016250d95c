// What the curve display gives the 2D display window: the return to the main window, the
// cursor start positions from the graph, the drawing of one trace and the sections of 3D data.
#pragma once

#include <cstdint>

#include "app/display/graph_windows.h"
#include "app/display/scale_slides.h"  // updateyscale
#include "app/display/traces.h"

namespace tpxm {

// Back from the 2D display window to the main window: shows the main panel and its cursor
// panel again, hides the 2D display window and restarts the main timer.
void Meas2DReturn(int kind);
// Sets the 2D cursor positions and zoom tables from the 2D display graph's axis ranges.
void initialize_disp2d_cursors();

}  // namespace tpxm
