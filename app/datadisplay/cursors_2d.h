// The cursors of the 2D display: the measuring pair (graph cursors 1 and 2) and the data-point
// cursor (3), read back from the graph, snapped, held in the view and shown; and the cursor
// settings (on, colour, style) applied to the graph and the controls of the three panels that
// show cursors: the main window's cursor panel, the 2D display window and the 3D display window.
#pragma once

#include <array>

#include "uir/tpx_d2d.h"

namespace tpxm {

// The cursor positions changed and the distances are to be shown again; the next value update
// is forced; the cursor (1 or 2) an arrow key moves, 0 none; data-point steps pending from the
// up and down arrows; the X and Y distances are shown, and so a zoom is possible; the
// data-operation panel is to warn again since the X distance was switched off.
extern int change, first_change, arrow_pressed, dpx_arrow_pressed;
extern int dx_active, dy_active, zoom_possible, not_warned;

// Where one cursor of the pair keeps its settings (display parameters) and which controls of a
// panel show it; 0 for a control the panel lacks.
struct CursorRow {
  int on_par, other_on_par, colour_par, style_par;
  int on_switch, colour, style, other_style, x_value, y_value;
};
// The cursor controls of one panel.
struct CursorPanel {
  std::array<CursorRow, 2> rows;
  int dx, dy;                          // distance indicators
  int zoom, zoom_back, zoom_reset;     // zoom buttons
  int dp_on, dp_x, dp_value, dp_colour, dp_style, dp_second;  // the data-point cursor's
};

// Controls of the 2D display window.
enum Disp2dControl : int {
  D2D_C1_ON = DIS2D_C1_ON, D2D_C1_X = DIS2D_C1_X, D2D_C1_Y = DIS2D_C1_Y, D2D_C1_COLOR = DIS2D_C1_COLOR,
  D2D_C1_STYLE = DIS2D_C1_STYLE, D2D_C2_ON = DIS2D_C2_ON, D2D_C2_X = DIS2D_C2_X, D2D_C2_Y = DIS2D_C2_Y,
  D2D_C2_COLOR = DIS2D_C2_COLOR, D2D_C2_STYLE = DIS2D_C2_STYLE, D2D_DX = DIS2D_DX, D2D_DY = DIS2D_DY,
  D2D_ZOOM = DIS2D_ZOOM, D2D_ZOOM_BACK = DIS2D_ZOOM_BACK, D2D_ZOOM_RESET = DIS2D_ZOOM_RESET,
  D2D_DP_ON = DIS2D_DP_ON, D2D_DP_X = DIS2D_DP_X, D2D_DP_VALUE = DIS2D_DP_VALUE, D2D_DP_COLOR = DIS2D_DP_COLOR,
  D2D_DP_STYLE = DIS2D_DP_STYLE,
};
// Controls of the 3D display window.
enum Disp3dControl : int {
  D3D_C1_ON = 20, D3D_C1_X, D3D_C1_Y, D3D_C1_COLOR, D3D_C1_STYLE,
  D3D_C2_ON, D3D_C2_X, D3D_C2_Y, D3D_C2_COLOR, D3D_C2_STYLE,
  D3D_DX, D3D_DY, D3D_ZOOM, D3D_ZOOM_BACK, D3D_ZOOM_RESET,
  D3D_DP_ON, D3D_DP_X, D3D_DP_VALUE, D3D_DP_COLOR, D3D_DP_STYLE, D3D_DP_ROW,
};

// The control tables: the main window's cursor panel in a 2D and in a 3D display, the 2D and the
// 3D display window.
extern const CursorPanel kCurPanel2d, kCurPanel3d, kDisp2dCursors, kDisp3dCursors;

// Applies the settings of cursor `k` (1 or 2) to the graph and controls of `panel`: the 2D
// display window, the 3D display window, or any other panel for the main window (its cursor
// panel, when loaded, and the active window's graph); recomputes dx_active, dy_active and
// zoom_possible and dims the zoom buttons accordingly. Any other `k` does nothing.
void set_cursor_attributes(int panel, int k);
// Applies the data-point cursor's settings (state, style, colour of the application
// attributes) to the graph and controls of `panel`, chosen as above.
void set_dp_cursor_attributes(int panel);

// Reads cursor `k` (1 or 2) back from the 2D display graph, snaps and holds it in the view,
// stores it at the current zoom level and shows it when it moved or `force` is set.
void set_cursor_value(int k, int force);
// Reads the data-point cursor, puts it on the curve under it and shows its X and the value.
void set_data_point(int force);
// The data-point X value typed into the 2D display window (`value`, in shown units): the
// cursor goes to the curve point nearest that X; with arrow-key steps pending (dp_x_arrow) it
// goes that many points along its curve instead, one point a press whatever the control's step.
void set_dp_x_value(double value);
// An up (`up` non-zero) or down arrow pressed in the data-point X control.
void dp_x_arrow(int up);
// Shows the X and Y distances of the pair when the positions changed.
void set_deltas();
// Sets the step of the two cursor Y value controls of `panel` for the range y_min .. y_max;
// the 2D display window takes the range from its graph.
void set_y_increment(int panel, double y_min, double y_max);

// No cursor moved, nothing pending, no distance shown.
void cursors_2d_reset();

}  // namespace tpxm
