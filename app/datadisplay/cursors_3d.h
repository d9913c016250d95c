// The cursors of a 3D display: the region cursors A and B and the data-point cursor, each on a
// data position (row, point) of the active window's 3D trace, stored per window and zoom level,
// placed on the graph cursors of the window's graph (nine on a curve stack in a 3D mode, else
// three) and shown in the cursor value controls.
#pragma once

#include <array>
#include <cstdint>

#include "app/display/graph_windows.h"

namespace tpxm {

// Logical cursors.
inline constexpr int kCursorA = 0, kCursorB = 1, kCursorData = 2;

// The cursor records of the graph being operated on (graph cursor n uses record n - 1; only the
// first three with three graph cursors), loaded from a window's gcursors or icursors.
extern std::array<cur3d, 9> cur3d_work;
// The active graph cursor (1 to 9), and whether graph cursor 9 snaps to the plot points.
extern int32_t active_cursor, snap_cursor;

// Controls of the cursor values, the same numbers on the 3D display window and on the main
// window's cursor panel; the data point's row has one of its own on each.
enum Cursor3dControl : int {
  kCurAX = 4, kCurARow = 5, kCurAColor = 6, kCurASwitch = 3,
  kCurBX = 9, kCurBRow = 10, kCurBColor = 11, kCurBSwitch = 8,
  kCurDiffX = 13, kCurDiffRow = 14,
  kCurDataX = 16, kCurDataCount = 17, kCurDataRow3d = 20, kCurDataRowPanel = 22,
};

// Nine graph cursors: the curve stack in a 3D measurement mode without a 2D section.
bool nine_cursors(const graph_window& w);

// The graph position of data position (row, point) of the active window's trace: on the
// intensity image by the axis range last read, else on the curve stack (on its baseline with
// `zero`).
void get_display_point(int32_t row, int32_t point, double& x, double& y, bool zero);

// The cursor_pos row of logical cursor c (0..2) of the active window, one entry per zoom level.
std::array<cursor_position, kZoomLevels>& cursor_zoom_positions(int c);

// Places logical cursor c at (row, point), each limited to the shown rows and points (a
// corrected position is also stored for the current zoom level). 0; -1 for c outside 0..2; or
// the negative result of a refused graph-cursor call, which ends the placement.
int set_3d_cursor(int panel, int graph, int c, int32_t row, int32_t point);
// The default positions at the current zoom level (a quarter, three quarters and the middle of
// the shown rows and points when 3D data exist, else the first shown row and point) and the
// level's zoom rectangle; with a graph (not 0) the cursors are placed, shown and stored.
void init_3d_cursors(int panel, int graph);
// The cursors at the stored positions of the current zoom level, when 3D data exist.
void restore_3d_cursors(int panel, int graph);
// After a redraw: the axis range read, then the defaults once (cursor_reinit) or the stored
// positions.
void set_3d_cursors(int panel, int graph);
// After the graph's range or size changed: the half pixels of the plot area, then the stored
// positions.
void update_3d_cursors(int panel, int graph);
// Copies the positions of A, B and the data point into both cursor sets of the active window.
void store_3dcursors_state();

// Shows coordinate `coordinate` (0 X, 1 row) of logical cursor c in its controls (the data
// point shows both and its count): on the 3D display window when `panel` is its graph panel,
// else on the cursor panel. For A and B the difference B - A follows.
void display_cursor_attr(int panel, int c, int coordinate);
void display_cursors_state(int panel);

// Colours region cursor c (0 A, 1 B) from its display parameter (1..15 DOS colours).
void set_cursor_color(int c);

// Keys pressed on the 3D display graph and not yet handled: the graph cursor a horizontal
// (x_arrow_pressed) or vertical (y_arrow_pressed) key moved, else -1; shift_pressed that key
// came with Shift.
extern int32_t x_arrow_pressed, y_arrow_pressed, shift_pressed;

// A cursor of the intensity image that the graph moved (graph cursors 1 A, 2 B, 3 the data
// point): stepped point by point and row by row towards where the graph put it (one step for
// a key with Shift), put exactly on the data position it reached, shown and stored for the
// zoom level. A region cursor that reached no other position goes back to where it was.
void test_color_cursor(int panel, int graph);

// Back to the state after load (tests).
void cursors_3d_reset();

}  // namespace tpxm
