// The 2D display window: a full-size window in which the operator inspects the curves of a
// graph window (or a section of 3D data) with the cursor pair, the data point, the five zoom
// levels and the statistics, opened from a graph window or the 3D display window and returning
// to exactly that opener. Its control ids are those of the panel file (uir/tpx_d2d.h).
#pragma once

#include "app/display/graph_windows.h"

namespace tpxm {

// Opens the window over the opener `panel` (the main panel, the 3D display panel or the window
// itself); `menu_bar` is attached to the window when it is loaded the first time. Returns the
// window's handle, negative when it could not be loaded.
int manage_disp2d_panel(int panel, int menu_bar);
// (Re)initialises the open window's titles, axes, cursors, increments and buttons.
void init_disp2d_panel(int panel);
// Copies the view of window record `src` (axis geometry, records, sizing checks, cursor and
// zoom tables) into `dst`.
void update_grdata(graph_window* dst, const graph_window* src);

// The window's panel callback and the callback of its graph.
int Panel2DCallback(int panel, int control, int event, void* data, int e1, int e2);
int graph(int panel, int control, int event, void* data, int e1, int e2);

// Builds the window's Y and X sliders on its graph panel.
void init_gr2d_vslide();
void init_gr2d_hslide();
// Places the three cursors at the current level's positions: on the 2D display graph when
// `panel` is its graph panel, else on the active graph window's graph.
void update_2d_cursors(int panel);

// Registers the window's callbacks under their names in the panel file.
void register_display_2d_callbacks();

// Back to the window never opened.
void display_2d_window_reset();

}  // namespace tpxm
