// What the curve display gives the 2D display window: the return to the main window, the
// cursor start positions from the graph, the drawing of one trace and the sections of 3D data.
#pragma once

#include <cstdint>

#include "app/display/graph_windows.h"
#include "app/display/traces.h"

namespace tpxm {

// Back from the 2D display window to the main window: shows the main panel and its cursor
// panel again, hides the 2D display window and restarts the main timer.
void Meas2DReturn(int kind);
// Sets the 2D cursor positions and zoom tables from the 2D display graph's axis ranges.
void initialize_disp2d_cursors();
// Plots trace `index` (its record `t`, 16- or 32-bit data by ulong_2Ddisp) into the graph and
// records the plot handle in the trace.
void display_2D_trace(int index, trace_2d* t, int panel, int graph);
// Reads section `section` (1 a row, 2 a column, 3 the decay curve) of the 3D data through the
// point (x, y) of window `w` into `dest`, as 32-bit counts.
void read_section(graph_window* w, int section, const uint16_t* data, uint32_t* dest, double x, double y);
// Applies the active graph window's Y slider to its count scale and redraws its axes.
void updateyscale();

}  // namespace tpxm
