// The cursors of the 2D display: read back, snapped and shown; their settings applied to the
// graphs and controls of the cursor panel and the two display windows.
#include "app/datadisplay/cursors_2d.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "app/datadisplay/display_2d_axes.h"
#include "app/datadisplay/display_mode.h"
#include "app/display/display_attributes.h"
#include "app/display/graph_windows.h"
#include "app/display/traces.h"
#include "app/measure/measure_state.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/shell/app_attr.h"
#include "app/shell/extended_slider.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_writer.h"
#include "platform/ui/graph.h"
#include "platform/ui/ui.h"

namespace tpxm {

namespace ui = plat::ui;

// Carries cursor settings and positions between the stored parameters, the graphs and the controls
// that show them. The two attribute setters resolve a panel to its control table and graph, then
// push on/off state, colour and style to both. The value functions go the other way: they read a
// graph cursor, correct its position, store it in the current zoom level's record and write the
// result to the 2D display window. The flags here link the steps: set_cursor_attributes decides
// which distances are shown, set_cursor_value raises `change`, and set_deltas uses both and clears
// `change`, so it has to run last.
int change = 0, first_change = 0, arrow_pressed = 0, dpx_arrow_pressed = 0;
int dx_active = 0, dy_active = 0, zoom_possible = 0, not_warned = 0;

namespace {
// -1 matches no attached index, so the first step after a reset counts as a new position and
// clears the pending steps.
int dp_step_index = -1;  // the data point's index at the last arrow step
}  // namespace

// The cursor panel of the main window (its ids in the panel file).
constexpr CursorPanel kCurPanel2d{{{{DI_2DC1, DI_2DC2, DI_2DC1C, DI_2DC1S, 3, 6, 7, 12, 4, 5},
                                    {DI_2DC2, DI_2DC1, DI_2DC2C, DI_2DC2S, 8, 11, 12, 7, 9, 10}}},
                                  13, 14, 23, 24, 25, 15, 16, 17, 18, 19, 0};
// Differs from the 2D table in the colour parameters and the data-point controls, of which the
// last is a second coordinate. A 0 there, as in the 2D tables, makes the setters skip it.
constexpr CursorPanel kCurPanel3d{{{{DI_2DC1, DI_2DC2, DI_3DC1C, DI_2DC1S, 3, 6, 7, 12, 4, 5},
                                    {DI_2DC2, DI_2DC1, DI_3DC2C, DI_2DC2S, 8, 11, 12, 7, 9, 10}}},
                                  13, 14, 23, 24, 25, 15, 16, 17, 20, 21, 22};
constexpr CursorPanel kDisp2dCursors{
    {{{DI_2DC1, DI_2DC2, DI_2DC1C, DI_2DC1S, D2D_C1_ON, D2D_C1_COLOR, D2D_C1_STYLE, D2D_C2_STYLE, D2D_C1_X, D2D_C1_Y},
      {DI_2DC2, DI_2DC1, DI_2DC2C, DI_2DC2S, D2D_C2_ON, D2D_C2_COLOR, D2D_C2_STYLE, D2D_C1_STYLE, D2D_C2_X, D2D_C2_Y}}},
    D2D_DX, D2D_DY, D2D_ZOOM, D2D_ZOOM_BACK, D2D_ZOOM_RESET, D2D_DP_ON, D2D_DP_X, D2D_DP_VALUE, D2D_DP_COLOR,
    D2D_DP_STYLE, 0};
constexpr CursorPanel kDisp3dCursors{
    {{{DI_2DC1, DI_2DC2, DI_3DC1C, DI_2DC1S, D3D_C1_ON, D3D_C1_COLOR, D3D_C1_STYLE, D3D_C2_STYLE, D3D_C1_X, D3D_C1_Y},
      {DI_2DC2, DI_2DC1, DI_3DC2C, DI_2DC2S, D3D_C2_ON, D3D_C2_COLOR, D3D_C2_STYLE, D3D_C1_STYLE, D3D_C2_X, D3D_C2_Y}}},
    D3D_DX, D3D_DY, D3D_ZOOM, D3D_ZOOM_BACK, D3D_ZOOM_RESET, D3D_DP_ON, D3D_DP_X, D3D_DP_VALUE, D3D_DP_COLOR,
    D3D_DP_STYLE, D3D_DP_ROW};

namespace {

constexpr size_t k2dDisplayRecord = 1;  // grdata record of the 2D display window's graph
constexpr size_t k3dDisplayRecord = 2;  // grdata record of the 3D display window's graph
// In a 3D curve stack the pair takes up cursors 1 to 8, two groups of four, so the data point
// moves from 3 to 9.
constexpr int kDataPointCursor = 3, kSnapDataPointCursor = 9;
constexpr int kTopZoomLevel = kZoomLevels - 1;
constexpr int kStyleVertical = 1, kStyleHorizontal = 2;

// Where a panel's cursors are: its controls, its graph, and how the display shows them.
struct Target {
  const CursorPanel* ctl;
  int panel;               // the controls' panel; 0 or below: not loaded, nothing written
  int gpanel, graph;       // the graph whose cursors these are
  bool d3;                 // a 3D display
  bool snap;               // a 3D curve stack: each cursor of the pair is a group of four
  bool cursor_panel;       // the main window's cursor panel
  double x_mult;           // axis units to the X shown
};

Target target_of(int panel) {
  graph_window* const w = active_wnd;
  // The zero initialisation matters: with no active window the graph handles stay 0 and d3 stays
  // false.
  Target t{};
  // The 2D display window has its own graph record and the global X multiplier, so it is resolved
  // before anything depends on the active window.
  if (panel > 0 && panel == disp2d_panel) {
    const graph_window& g = grdata[k2dDisplayRecord];
    return {&kDisp2dCursors, panel, g.panel, g.graph_ctrl, false, false, false, xscale_multiplier};
  }
  // d3 implies a non-null active window. The setters rely on this when they dereference active_wnd
  // under t.d3 without a check of their own.
  t.d3 = w != nullptr && w->kind == 1 && disp3d != 0 && dis2d_active == 0;
  t.snap = t.d3 && w->style3d != nullptr && w->style3d->style == 0;
  t.x_mult = w != nullptr ? w->x_mult : 1.0;
  if (panel > 0 && panel == dd3_panel) {
    const graph_window& g = grdata[k3dDisplayRecord];
    t.ctl = &kDisp3dCursors;
    t.panel = panel;
    t.gpanel = g.panel;
    t.graph = g.graph_ctrl;
    return t;
  }
  t.ctl = t.d3 ? &kCurPanel3d : &kCurPanel2d;
  t.panel = cur_panel;
  t.cursor_panel = true;
  if (w != nullptr) {
    t.gpanel = w->panel;
    t.graph = w->graph_ctrl;
  }
  return t;
}

// The clamp keeps a stray zoom level from indexing outside the per-level records.
int level() { return std::clamp(zoomlevel, 0, kTopZoomLevel); }
double level_x_incr() { return disp_attr[static_cast<size_t>(level())].x_per_point; }

// A cursor setting; 0 (off) before the display parameters exist.
int par(int id) { return disp_params != nullptr ? read_parameter(disp_params, static_cast<int16_t>(id)).i : 0; }
// Colours 1 to 15 name the old text-mode palette.
int rgb_of(int colour) { return colour >= 1 && colour <= 15 ? ui::dos_color_to_rgb(colour) : colour; }

void cursor_attr(const Target& t, int cursor, int attr, int value) {
  (void)ui::set_cursor_attr(t.gpanel, t.graph, cursor, attr, value);
}

// The X value control's precision and increment in a 2D display: the X multiplier, truncated,
// times the level's X increment, or that increment itself when the multiplier truncates to 0.
void x_control_2d(const PanelWriter& out, int ctrl, double x_mult) {
  // With a multiplier of 2.5 and 0.1 per point the step is 2 * 0.1 = 0.2. With 0.4 the product is
  // 0, which would leave the arrows without effect, so the step falls back to 0.1.
  const double m = std::trunc(x_mult);
  const double inc = m * level_x_incr();
  out.attr(ctrl, ui::kAttrPrecision, d2precision);
  out.attr(ctrl, ui::kAttrIncrValue, inc != 0 ? inc : level_x_incr());
}

int attr_of(int panel, int ctrl, int attr, int otherwise) {
  int v = otherwise;
  // A missing panel or control, or a failed read, gives the caller's fallback, whatever the call
  // may have left in v.
  if (panel <= 0 || ctrl <= 0 || ui::get_ctrl_attr(panel, ctrl, attr, &v) != 0) return otherwise;
  return v;
}

// The zoom buttons by the distances shown, the data and the zoom level.
void zoom_buttons(const Target& t) {
  const PanelWriter out(t.panel);
  const std::initializer_list<int> all = {t.ctl->zoom, t.ctl->zoom_back, t.ctl->zoom_reset};
  // Without a shown distance there is no span to zoom into, so the three buttons are dimmed
  // together, even when zoomed in.
  if (zoom_possible == 0) {
    out.dim(all, true);
    return;
  }
  const bool data = t.d3 ? measure_data3D_available != 0 : measure_data_available != 0;
  // A 3D display keeps its zoom level in the window; the 2D display uses the global one.
  const int lvl = t.d3 && active_wnd != nullptr ? active_wnd->zoom : zoomlevel;
  out.dim(t.ctl->zoom, !data || lvl >= kTopZoomLevel);
  out.dim({t.ctl->zoom_back, t.ctl->zoom_reset}, lvl <= 0);
}

bool attached(const graph_window& g, int cursor, int* plot, int* index) {
  // The tests run left to right, so plot and index are looked at only after the read succeeded.
  return ui::get_graph_cursor_index(g.panel, g.graph_ctrl, cursor, plot, index) == 0 && *plot > 0 && *index >= 0;
}

}  // namespace

void set_cursor_attributes(int panel, int k) {
  if (k != 1 && k != 2) return;
  const Target t = target_of(panel);
  const CursorRow& row = t.ctl->rows[static_cast<size_t>(k - 1)];
  const PanelWriter out(t.panel);
  const bool on = par(row.on_par) != 0, other_on = par(row.other_on_par) != 0;
  // The other cursor's style as its control shows it; its parameter while the panel is not loaded.
  int other_style = par(k == 1 ? DI_2DC2S : DI_2DC1S);
  if (t.panel > 0) (void)ui::get_ctrl_val(t.panel, row.other_style, &other_style);
  out.value(row.on_switch, on ? 1 : 0);
  std::vector<int> group;
  // Cursor 1 becomes graph cursors 1 to 4 and cursor 2 becomes 5 to 8, for example (2 - 1) * 4 + 1
  // = 5.
  if (t.snap)
    for (int i = 1; i <= 4; ++i) group.push_back((k - 1) * 4 + i);
  else
    group.push_back(k);

  bool dx = false, dy = false;
  // A cursor is hidden by removing both its marker and its cross hair. dx and dy stay false, so
  // switching off either cursor also withdraws the distances.
  if (!on) {
    out.dim({row.colour, row.style, row.x_value, row.y_value}, true);
    for (int c : group) {
      cursor_attr(t, c, ui::kCursorAttrPointStyle, ui::kPointNone);
      cursor_attr(t, c, ui::kCursorAttrCrossHair, ui::kCrossNone);
    }
  } else {
    out.dim(row.colour, false);
    // The groups of a curve stack have a fixed look, small squares with short cross hairs, so the
    // style control is dimmed for them.
    out.dim(row.style, t.snap);
    out.dim({row.x_value, row.y_value}, false);
    const int colour = rgb_of(par(row.colour_par));
    out.value(row.colour, colour);
    out.attr(row.on_switch, ui::kAttrOnColor, colour);
    const graph_window* const w = active_wnd;
    if (t.d3) {
      out.attr(row.x_value, ui::kAttrPrecision, w->x_prec);
      out.attr(row.x_value, ui::kAttrIncrValue, w->cursor_incr);
      if (t.snap) {
        for (int c : group) {
          cursor_attr(t, c, ui::kCursorAttrColor, colour);
          cursor_attr(t, c, ui::kCursorAttrPointStyle, ui::kPointSmallSolidSquare);
          cursor_attr(t, c, ui::kCursorAttrCrossHair, ui::kCrossShort);
        }
      } else {
        cursor_attr(t, k, ui::kCursorAttrColor, colour);
      }
    } else {
      cursor_attr(t, k, ui::kCursorAttrColor, colour);
      x_control_2d(out, row.x_value, t.x_mult);
    }
    const int style = par(row.style_par);
    out.value(row.style, style);
    if (!t.snap) {
      cursor_attr(t, k, ui::kCursorAttrCrossHair, style);
      // Style 0 gets the larger marker; the other styles get a dot. A vertical line marks just an
      // X and a horizontal one just a Y, so the unused coordinate is dimmed below.
      cursor_attr(t, k, ui::kCursorAttrPointStyle, style == 0 ? ui::kPointSmallSolidSquare : ui::kPointSimpleDot);
      out.dim(row.x_value, style == kStyleHorizontal);
      out.dim(row.y_value, style == kStyleVertical);
    }
    if (t.snap && (style == kStyleVertical || style == kStyleHorizontal)) {
      dx = dy = other_on;
    } else {
      // A distance needs both cursors on and both marking that coordinate. With cursor 1 vertical
      // and cursor 2 a full cross, dx is shown and dy is not.
      dx = other_on && style != kStyleHorizontal && other_style != kStyleHorizontal;
      dy = other_on && style != kStyleVertical && other_style != kStyleVertical;
    }
    // Copies the precision from the cursor's X control, so it must come after that control has
    // been given its own.
    out.attr(t.ctl->dx, ui::kAttrPrecision, attr_of(t.panel, row.x_value, ui::kAttrPrecision, 0));
  }
  // Compares with the previous dx_active to catch the moment the X distance goes away, so it must
  // precede the assignment below.
  if (!dx && dx_active != 0) not_warned = 1;
  out.dim(t.ctl->dx, !dx);
  out.dim(t.ctl->dy, !dy);
  dx_active = dx ? 1 : 0;
  dy_active = dy ? 1 : 0;
  if (t.cursor_panel) {
    const graph_window* const g = active_gr;
    const double inc = !t.d3 && g != nullptr && g->vslide != nullptr ? g->vslide->increment : 1.0;
    out.attr(row.y_value, ui::kAttrIncrValue, inc);
  }
  // Must be set before zoom_buttons, which reads it.
  zoom_possible = dx_active != 0 || dy_active != 0 ? 1 : 0;
  zoom_buttons(t);
}

void set_dp_cursor_attributes(int panel) {
  if (dp_cur == nullptr || dp_cur->mode == 0) return;
  const Target t = target_of(panel);
  const CursorPanel& c = *t.ctl;
  const PanelWriter out(t.panel);
  const int cursor = t.snap ? kSnapDataPointCursor : kDataPointCursor;
  // The stored mode is one above the switch value: mode 1 shows as off (0) and mode 2 as on (1).
  // Mode 0 has already returned.
  out.value(c.dp_on, dp_cur->mode - 1);
  if (dp_cur->mode != 2) {
    out.dim({c.dp_colour, c.dp_style, c.dp_x, c.dp_value}, true);
    if (t.d3 && c.dp_second > 0) out.dim(c.dp_second, true);
    cursor_attr(t, cursor, ui::kCursorAttrPointStyle, ui::kPointNone);
    cursor_attr(t, cursor, ui::kCursorAttrCrossHair, ui::kCrossNone);
    return;
  }
  const int colour = dp_cur->color, style = dp_cur->style;
  out.dim({c.dp_colour, c.dp_style}, false);
  out.value(c.dp_colour, colour);
  out.attr(c.dp_on, ui::kAttrOnColor, colour);
  cursor_attr(t, cursor, ui::kCursorAttrColor, colour);
  if (t.d3) {
    out.attr(c.dp_x, ui::kAttrPrecision, active_wnd->x_prec);
    out.attr(c.dp_x, ui::kAttrIncrValue, active_wnd->cursor_incr);
    cursor_attr(t, cursor, ui::kCursorAttrMode, t.snap ? ui::kCursorSnap : ui::kCursorFree);
  } else {
    // In 2D the cursor snaps to the curves, because set_data_point and set_dp_x_value work from
    // the plot and point index it is attached to.
    cursor_attr(t, cursor, ui::kCursorAttrMode, ui::kCursorSnap);
    x_control_2d(out, c.dp_x, t.x_mult);
    out.attr(c.dp_value, ui::kAttrPrecision, 0);
  }
  out.value(c.dp_style, style);
  const bool data = t.d3 ? measure_data3D_available != 0 : measure_data_available != 0;
  if (c.dp_second > 0) out.dim(c.dp_second, !data);
  // Colour and style are already applied at this point, so without data the settings stay visible
  // and selectable while the cursor itself is hidden.
  if (!data) {
    out.dim({c.dp_x, c.dp_value}, true);
    cursor_attr(t, cursor, ui::kCursorAttrCrossHair, ui::kCrossNone);
    cursor_attr(t, cursor, ui::kCursorAttrPointStyle, ui::kPointNone);
    return;
  }
  out.dim({c.dp_x, c.dp_value}, false);
  cursor_attr(t, cursor, ui::kCursorAttrCrossHair, style);
  // Makes a coordinate editable only if the cross hair marks it; the other becomes an indicator. A
  // style outside the four tested below leaves control modes and marker as they were.
  const auto modes = [&](bool x_edit, bool second_edit, int marker) {
    out.attr(c.dp_x, ui::kAttrCtrlMode, x_edit ? ui::kModeHot : ui::kModeIndicator);
    if (c.dp_second > 0) out.attr(c.dp_second, ui::kAttrCtrlMode, second_edit ? ui::kModeHot : ui::kModeIndicator);
    cursor_attr(t, cursor, ui::kCursorAttrPointStyle, marker);
  };
  if (style == ui::kCrossLong || style == ui::kCrossShort)
    modes(true, true, ui::kPointSmallSolidSquare);
  else if (style == ui::kCrossVertical)
    modes(true, false, ui::kPointSimpleDot);
  else if (style == ui::kCrossHorizontal)
    modes(false, true, ui::kPointSimpleDot);
}

void set_cursor_value(int k, int force) {
  if (k != 1 && k != 2) return;
  const graph_window& g = grdata[k2dDisplayRecord];
  (void)ui::get_axis_range(g.panel, g.graph_ctrl, ui::kAxisX, &x_min, &x_max);
  (void)ui::get_axis_range(g.panel, g.graph_ctrl, ui::kAxisLeftY, &y_min, &y_max);
  ui::GraphCursor gc;
  (void)ui::get_graph_cursor(g.panel, g.graph_ctrl, k, &gc);
  // References into the current level's record: the assignments to sx and sy below store the
  // position for this zoom level and leave the other levels alone.
  cursor_2d& c = cur2d[static_cast<size_t>(level())];
  double& sx = k == 1 ? c.x1 : c.x2;
  double& sy = k == 1 ? c.y1 : c.y2;
  const AxisView view{x_min, x_max, y_min, y_max};
  const bool channel_axis = g.x_exp == 0;
  const double x = snap_cursor_x(gc.x, sx, channel_axis, arrow_pressed == k, view, g.x_disp_last);
  const double y = snap_cursor_y(gc.y, sy, arrow_pressed != 0, view);
  // An unchanged position leaves `change` alone, so set_deltas has nothing to redraw. An arrow
  // press is dropped here only if it belongs to this cursor.
  if (x == sx && y == sy && force == 0) {
    if (arrow_pressed == k) arrow_pressed = 0;
    return;
  }
  change = 1;
  arrow_pressed = 0;
  sx = x;
  sy = y;
  (void)ui::move_graph_cursor(g.panel, g.graph_ctrl, k, x, y);
  const CursorRow& row = kDisp2dCursors.rows[static_cast<size_t>(k - 1)];
  const PanelWriter out(disp2d_panel);
  // The cross hair read from the graph decides which controls are written: a long cross updates
  // both X and Y, a single line just its own coordinate.
  if (gc.crosshair == ui::kCrossLong || gc.crosshair == ui::kCrossVertical)
    out.value(row.x_value, x * xscale_multiplier);
  if (gc.crosshair == ui::kCrossLong || gc.crosshair == ui::kCrossHorizontal) out.value(row.y_value, y);
}

void set_data_point(int force) {
  if (measure_data_available == 0) return;
  const graph_window& g = grdata[k2dDisplayRecord];
  ui::GraphCursor gc;
  (void)ui::get_graph_cursor(g.panel, g.graph_ctrl, kDataPointCursor, &gc);
  cursor_2d& c = cur2d[static_cast<size_t>(level())];
  const double inc = level_x_incr();
  // Movement under half a point with the same Y is ignored: at 0.05 per point, anything below
  // 0.025. A forced call or a pending zoom goes on regardless.
  if (std::fabs(gc.x - c.dp_x) < inc / 2 && gc.y == c.dp_y && force == 0 && zoomed == 0) return;
  c.dp_x = gc.x;
  c.dp_y = gc.y;
  int plot = -1, index = -1;
  bool on_plot = attached(g, kDataPointCursor, &plot, &index);
  // After a zoom or a forced call the cursor may have lost its curve. It is moved to the top of
  // the view and, if still unattached, to the bottom, with the attachment read again after each
  // move.
  if (zoomed != 0 || force != 0) {
    if (!on_plot) {
      (void)ui::move_graph_cursor(g.panel, g.graph_ctrl, kDataPointCursor, c.dp_x, y_max);
      on_plot = attached(g, kDataPointCursor, &plot, &index);
    }
    zoomed = 0;
  }
  if (!on_plot) {
    (void)ui::move_graph_cursor(g.panel, g.graph_ctrl, kDataPointCursor, c.dp_x, y_min);
    on_plot = attached(g, kDataPointCursor, &plot, &index);
  }
  double value = 0;
  if (on_plot) {
    for (int t = 0; t < kTracesPerKind; ++t) {
      const trace_2d& tr = traces[static_cast<size_t>(t)];
      if (tr.active == 0 || tr.plot != plot) continue;
      // The index refers to the full curve only at level 0, so the remembered point and trace are
      // not updated while zoomed in.
      if (zoomlevel == 0) {
        last_idx = index;
        last_trace = t;
      }
      const auto i = static_cast<size_t>(index);
      // The display's count width selects the buffer. If that buffer is null, value stays 0.
      if (ulong_2Ddisp != 0 && tr.data32 != nullptr)
        value = tr.data32[i];
      else if (ulong_2Ddisp == 0 && tr.data16 != nullptr)
        value = tr.data16[i];
      // X is computed from the index, not from the cursor: first X 0, index 100 and 0.05 per point
      // give 5.0.
      const double x = g.x_disp_first + index * inc;
      // A count outside the vertical range cannot be marked at its height, so the cursor is parked
      // at the top edge and 0 is shown.
      if (value >= y_min && value <= y_max) {
        (void)ui::move_graph_cursor(g.panel, g.graph_ctrl, kDataPointCursor, x, value);
      } else {
        (void)ui::move_graph_cursor(g.panel, g.graph_ctrl, kDataPointCursor, x, y_max);
        value = 0;
      }
      break;
    }
  }
  (void)ui::get_graph_cursor(g.panel, g.graph_ctrl, kDataPointCursor, &gc);
  // Stores the position read back after the moves, so the next call compares with where the graph
  // really put the cursor.
  c.dp_x = gc.x;
  c.dp_y = gc.y;
  const PanelWriter out(disp2d_panel);
  out.value(D2D_DP_X, c.dp_x * xscale_multiplier);
  out.attr(D2D_DP_VALUE, ui::kAttrPrecision, 0);
  out.value(D2D_DP_VALUE, value);
}

void set_dp_x_value(double value) {
  const graph_window& g = grdata[k2dDisplayRecord];
  // The multiplier is a divisor below, so 0 is replaced by 1.
  const double m = xscale_multiplier != 0 ? xscale_multiplier : 1.0;
  // Taking the minimum and maximum lets the limits hold for a reversed X axis too.
  const double lo = std::min(x_min, x_max) * m, hi = std::max(x_min, x_max) * m;
  value = std::clamp(value, lo, hi);
  PanelWriter(disp2d_panel).value(D2D_DP_X, value);
  int plot = -1, index = -1;
  if (attached(g, kDataPointCursor, &plot, &index)) {
    if (dpx_arrow_pressed != 0) {
      (void)ui::set_graph_cursor_index(g.panel, g.graph_ctrl, kDataPointCursor, plot, index + dpx_arrow_pressed);
      // If the index is the same as at the last step, the steps stay pending and add to the next
      // press; otherwise they are used up.
      if (index != dp_step_index) dpx_arrow_pressed = 0;
      dp_step_index = index;
    } else if (level_x_incr() > 0) {
      // Converts shown units to a point: value 50, multiplier 10, first X 0 and 0.05 per point
      // give 5 / 0.05 = 100.
      const double i = std::round((value / m - g.x_disp_first) / level_x_incr());
      // Checked before the cast, since converting a double outside the int range is undefined; NaN
      // fails the test as well.
      if (i >= 0 && i <= 2147483647.0)
        (void)ui::set_graph_cursor_index(g.panel, g.graph_ctrl, kDataPointCursor, plot, static_cast<int>(i));
    }
  }
  first_change = 1;
}

// Presses add up until set_dp_x_value uses them. An up and a down cancel to 0, and the next value
// is then treated as typed.
void dp_x_arrow(int up) { dpx_arrow_pressed += up != 0 ? 1 : -1; }

void set_deltas() {
  if (change == 0) return;
  const cursor_2d& c = cur2d[static_cast<size_t>(level())];
  const PanelWriter out(disp2d_panel);
  // Cursor 2 minus cursor 1, so the distance is negative when cursor 2 lies to the left.
  if (dx_active != 0) out.value(D2D_DX, (c.x2 - c.x1) * xscale_multiplier);
  if (dy_active != 0) out.value(D2D_DY, c.y2 - c.y1);
  change = 0;
}

void set_y_increment(int panel, double lo, double hi) {
  const Target t = target_of(panel);
  if (panel > 0 && panel == disp2d_panel) {
    const graph_window& g = grdata[k2dDisplayRecord];
    (void)ui::get_axis_range(g.panel, g.graph_ctrl, ui::kAxisLeftY, &lo, &hi);
  }
  const double inc = y_increment_for(hi - lo);
  // The steps go to `panel` itself; target_of supplies just the control ids.
  const PanelWriter out(panel);
  for (const CursorRow& row : t.ctl->rows) out.attr(row.y_value, ui::kAttrIncrValue, inc);
}

void cursors_2d_reset() {
  change = first_change = arrow_pressed = dpx_arrow_pressed = 0;
  dx_active = dy_active = zoom_possible = not_warned = 0;
  // Goes back to the no-match value together with the pending steps. Stored cursor positions are
  // not touched.
  dp_step_index = -1;
}

}  // namespace tpxm
