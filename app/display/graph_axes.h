// Axes of the graph windows: the 2D count and time axes, the 3D axes of the three display
// styles, the two X cursors of the main graph that pick interval borders, the widening of the X
// range back to the whole axis, and the number fields whose precision follows their value.
#pragma once

#include <cstdint>

namespace tpxm {

struct graph_window;

// The display style of the window whose 3D axes were set last (0 curves, 1 image, 2 surface).
extern int32_t cur_disp_style;
// 1: setting the 2D attributes in the bar display lays the bars out again; cleared only while
// a new automatic maximum is applied.
extern int32_t bars_relayout;

// Grids, count axis and bar scales of a 2D graph from active_gr's scale record: which 0 the
// graph (13) of `panel`, else the 2D display panel's graph (2); the time axis follows.
void set_2dgraph_attributes(int which, int panel);
// The time axis of graph `control` of `panel` from calc_gr's geometry, its X slider refreshed.
void set_x_axis(int panel, int control);
// The 3D layout of `window`: which 0 on its own panel (graph 13), else on the 3D display
// panel (graph 11); the axes follow from calc_gr.
void set_3dgraph_attributes(int which, graph_window* window);
// The axes of graph `control` of `panel` for calc_gr's display style.
void set_3d_axis(int panel, int control);
// Shows `value` in a numeric control with a format and precision chosen by its magnitude.
void SetCtrlValPrec(int panel, int control, float value);

// Puts the lower X cursor of the main graph at x1 and the upper at x2 (axis units); a negative
// value leaves that cursor where it is.
void set_x_cursors(double x1, double x2);
// The points of the lower and upper X cursor of the main graph (either pointer may be null),
// aligned to the moment window's blocks; cursors that moved onto a block edge are put there.
void get_x_cursors(int32_t* first, int32_t* last);
// Widens the active window's X range to the whole axis when points first..last are not all
// shown, then refreshes the zoom level's attributes, the statistics and the automatic maximum.
void adjust_x_axis(int32_t first, int32_t last);

// The cursor panel is still being filled: the X axis leaves the 2D cursors where they are.
extern int32_t cur_panel_setting_up;
// Moves the 2D cursors of the active window into its visible range.
void fit_cursors_to_view();

// No window's axes set, bars laid out again.
void graph_axes_reset();

}  // namespace tpxm
