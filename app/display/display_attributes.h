// The display attributes of the 2D zoom levels: per level the count scale and the 3D stack
// geometry a window had, so that zooming out restores them.
#pragma once

#include <array>
#include <cstdint>

#include "app/display/graph_windows.h"

namespace tpxm {

// The current 2D zoom level, 0 (not zoomed) to 4, and the attributes kept per level.
extern int32_t zoomlevel;
extern std::array<display_attributes, kZoomLevels> disp_attr;

// The cursor positions of one zoom level: cursor 1, cursor 2 and the data point, each X (axis
// units) then Y (counts).
struct cursor_2d {
  double x1, y1, x2, y2, dp_x, dp_y;
};
// Per level: the cursor positions, the view's X and Y minimum (tab1) and maximum (tab2), and its
// first and last display point.
extern std::array<cursor_2d, kZoomLevels> cur2d;
extern std::array<std::array<double, 2>, kZoomLevels> tab1, tab2;
extern std::array<int32_t, kZoomLevels> fd_point, ld_point;
// Set by a zoom step (1 in, 2 back or reset): the next data-point update is forced.
extern int32_t zoomed;
// Point index and trace number under the data-point cursor, kept at level 0 only.
extern int32_t last_idx, last_trace;

// Fills `record` from the scale and 3D records of `window`.
void get_display_attributes(display_attributes* record, graph_window* window);

// Back to level 0 with cleared records, positions and views.
void display_attributes_reset();

}  // namespace tpxm
