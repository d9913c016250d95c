// The 3D display's cursors on the graph cursors of the active window's graph.
#include "app/datadisplay/cursors_3d.h"

#include <algorithm>
#include <cmath>

#include "app/datadisplay/data_display.h"
#include "app/datadisplay/display_2d_axes.h"
#include "app/datadisplay/display_mode.h"
#include "app/display/display_attributes.h"
#include "app/display/points_3d.h"
#include "app/display/trace3d.h"
#include "app/measure/display_axes.h"
#include "app/measure/measure_state.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/shell/panel_handles.h"
#include "platform/ui/graph.h"
#include "platform/ui/ui.h"

namespace tpxm {

// Keeps the logical cursors of a 3D display in step with the graph cursors that draw them. Data
// positions (row, point) are limited to the shown trace, turned into axis coordinates by
// get_display_point and handed to the graph by put_cursor, which records the landing place in
// cur3d_work. The value controls and the per-window cursor sets are filled from those records, so
// placement has to come before display and storing. On the intensity image the coordinates depend
// on x_min to y_max, so set_3d_cursors and update_3d_cursors read the axis range first.
// test_color_cursor works the other way round, from a moved graph cursor back to a data position.
std::array<cur3d, 9> cur3d_work{};
int32_t active_cursor = 1, snap_cursor = 0;
int32_t x_arrow_pressed = -1, y_arrow_pressed = -1, shift_pressed = 0;

namespace {

namespace ui = plat::ui;

constexpr int kDisplay3dRecord = 2;  // the graph of the 3D display window

// A window without a style record counts as style 0, the curve stack.
int style_of(const graph_window& w) { return w.style3d != nullptr ? w.style3d->style : 0; }
// The zoom is limited before it serves as an index, so a value outside the levels uses the nearest
// level instead of reaching beyond the per-level arrays.
size_t level(const graph_window& w) { return static_cast<size_t>(std::clamp(w.zoom, 0, kZoomLevels - 1)); }

// The X shown for point `point`: the X of point 0 in display units plus the points' steps.
double x_value(const graph_window& w, int32_t point) { return w.x_mult * w.x_first + point * w.x_unit; }

// The axis range of the graph; on the curve stack the X range of the window's data instead.
void read_range(int panel, int graph) {
  (void)ui::get_axis_range(panel, graph, ui::kAxisX, &x_min, &x_max);
  (void)ui::get_axis_range(panel, graph, ui::kAxisLeftY, &y_min, &y_max);
}
// Has to run after read_range, which would otherwise overwrite the data range set here with the
// range of the axis.
void stack_x_range(const graph_window& w) {
  if (style_of(w) != 0) return;
  x_min = w.x_first * xscale_multiplier;
  x_max = w.x_last * xscale_multiplier;
}

// Puts graph cursor `gc` at data position (row, point) and keeps where it landed in its record.
int put_cursor(int panel, int graph, int gc, int32_t row, int32_t point, bool zero) {
  double x = 0, y = 0;
  get_display_point(row, point, x, y, zero);
  // A refused move returns before the record is touched, so the record still describes the last
  // accepted position.
  const int rc = ui::move_graph_cursor(panel, graph, gc, x, y);
  if (rc < 0) return rc;
  // The position is read back rather than taken from x and y because test_color_cursor detects a
  // move by exact comparison of the graph's position with the record.
  ui::GraphCursor g;
  (void)ui::get_graph_cursor(panel, graph, gc, &g);
  cur3d& r = cur3d_work[static_cast<size_t>(gc - 1)];
  r.row = row;
  r.point = point;
  r.x = g.x;
  r.y = g.y;
  return 0;
}

double ctrl_value(int panel, int ctrl) {
  double v = 0;
  (void)ui::get_ctrl_val(panel, ctrl, &v);
  return v;
}

}  // namespace

bool nine_cursors(const graph_window& w) { return style_of(w) == 0 && disp3d != 0 && section == 0; }

// Style 1 interpolates here and ignores `zero`; the other styles leave the calculation to
// get_disp_point. Without an active window or trace both coordinates come back as 0.
void get_display_point(int32_t row, int32_t point, double& x, double& y, bool zero) {
  x = y = 0;
  const graph_window* w = active_gr;
  if (w == nullptr || w->trace3d == nullptr) return;
  const trace3d& t = *w->trace3d;
  if (style_of(*w) != 1) {
    get_disp_point(t, row, point, x, y, zero);
    return;
  }
  // The first row lies on y_min and the others follow in equal parts of the range: with
  // first_curve 0 and 5 curves, row 2 gives 2 / 4 = 0.5, the middle of the axis. A single curve
  // takes 0, which avoids a division by zero.
  const double fy = t.curve_count > 1 ? (row - static_cast<double>(t.first_curve)) / (t.curve_count - 1.0) : 0.0;
  const double fx =
      t.last_point > t.first_point ? (point - static_cast<double>(t.first_point)) / (t.last_point - static_cast<double>(t.first_point)) : 0.0;
  y = y_min + fy * (y_max - y_min);
  x = x_min + fx * (x_max - x_min);
}

// The result refers into the active window, so writing through it changes the stored positions. An
// active window must exist; a c outside 0..2 is limited to the nearest cursor.
std::array<cursor_position, kZoomLevels>& cursor_zoom_positions(int c) {
  return active_gr->cursor_pos[static_cast<size_t>(std::clamp(c, 0, 2))];
}

int set_3d_cursor(int panel, int graph, int c, int32_t row, int32_t point) {
  if (c < kCursorA || c > kCursorData) return -1;
  graph_window* w = active_gr;
  if (w == nullptr || w->trace3d == nullptr) return -1;
  const trace3d& t = *w->trace3d;
  const int32_t fc = static_cast<int32_t>(t.first_curve), lc = static_cast<int32_t>(t.last_curve);
  const int32_t fp = t.first_point, lp = t.last_point;
  // The upper bound is raised to the lower one when the last index lies below the first, because
  // std::clamp requires ordered bounds.
  const int32_t r = std::clamp(row, fc, std::max(fc, lc));
  const int32_t p = std::clamp(point, fp, std::max(fp, lp));
  // Only a coordinate that had to be corrected is written back. With points 10 to 50, a request
  // for point 70 places the cursor on 50 and stores 50, while the stored row stays as it was.
  cursor_position& stored = cursor_zoom_positions(c)[level(*w)];
  if (r != row) stored.row = r;
  if (p != point) stored.point = p;
  switch (style_of(*w)) {
    case 1:
      // The image has one graph cursor per logical cursor, and graph cursors count from 1.
      return put_cursor(panel, graph, c + 1, r, p, false);
    case 2:
      return 0;  // the OpenGL control has no graph cursors
    default:
      break;
  }
  if (c == kCursorData) return put_cursor(panel, graph, 9, r, p, false);
  // A owns graph cursors 1 to 4 and B owns 5 to 8, which leaves 9 for the data point.
  const int k = 4 * c;
  // The markers sit at the ends of the cursor's two lines. For rows 0 to 9, points 0 to 99 and
  // position (3, 40) they are (0, 40), (3, 0), (9, 40) and (3, 99). So the first marker's record
  // carries the point and the second one's the row; store_3dcursors_state and display_cursor_attr
  // rely on this order.
  const struct {
    int32_t row, point;
  } marks[] = {{fc, p}, {r, fp}, {lc, p}, {r, lp}};
  for (int i = 0; i < 4; ++i)
    if (const int rc = put_cursor(panel, graph, k + i + 1, marks[i].row, marks[i].point, true); rc < 0) return rc;
  return 0;
}

void init_3d_cursors(int panel, int graph) {
  graph_window* w = active_gr;
  if (w == nullptr || w->trace3d == nullptr) return;
  const trace3d& t = *w->trace3d;
  const size_t z = level(*w);
  // Both ends of the range are shown, hence the 1 added to width and height.
  const double width = static_cast<double>(t.last_point) - t.first_point + 1;
  const double height = static_cast<double>(t.last_curve) - t.first_curve + 1;
  // The fraction is truncated to a whole index: points 0 to 99 give a width of 100 and the
  // positions 25, 75 and 50. cursor_position takes the point first and the row second, the reverse
  // of the argument order of set_3d_cursor.
  const auto at = [&](double f) {
    if (measure_data3D_available == 0) return cursor_position{t.first_point, static_cast<int32_t>(t.first_curve)};
    return cursor_position{static_cast<int32_t>(t.first_point + f * width),
                           static_cast<int32_t>(t.first_curve + f * height)};
  };
  const double where[3] = {0.25, 0.75, 0.5};
  for (int c = 0; c < 3; ++c) w->cursor_pos[static_cast<size_t>(c)][z] = at(where[c]);
  w->zoom_rect[z] = zoom_rectangle{t.first_point, t.first_curve, t.last_point, t.last_curve};
  // Without a graph only the window's stored positions and zoom rectangle are set up; cur3d_work
  // and the controls stay untouched.
  if (graph == 0) return;
  for (int c = 0; c < 3; ++c) {
    const cursor_position p = w->cursor_pos[static_cast<size_t>(c)][z];
    (void)set_3d_cursor(panel, graph, c, p.row, p.point);
  }
  // Both calls read cur3d_work, which the placement above has just filled.
  display_cursors_state(panel);
  store_3dcursors_state();
}

// Places and shows the cursors but does not copy them into the window's cursor sets;
// init_3d_cursors does that through store_3dcursors_state.
void restore_3d_cursors(int panel, int graph) {
  graph_window* w = active_gr;
  if (w == nullptr || measure_data3D_available == 0) return;
  for (int c = 0; c < 3; ++c) {
    const cursor_position p = w->cursor_pos[static_cast<size_t>(c)][level(*w)];
    (void)set_3d_cursor(panel, graph, c, p.row, p.point);
  }
  display_cursors_state(panel);
}

void set_3d_cursors(int panel, int graph) {
  graph_window* w = active_gr;
  if (w == nullptr) return;
  read_range(panel, graph);
  stack_x_range(*w);
  if (w->cursor_reinit == 0) {
    restore_3d_cursors(panel, graph);
    return;
  }
  init_3d_cursors(panel, graph);
  // The request for defaults stays pending until 3D data exist. Before that init_3d_cursors puts
  // all three cursors on the first point, and clearing the flag then would keep them there once
  // data arrive.
  if (measure_data3D_available != 0) w->cursor_reinit = 0;
}

void update_3d_cursors(int panel, int graph) {
  graph_window* w = active_gr;
  if (w == nullptr) return;
  read_range(panel, graph);
  ui::Rect area;
  if (ui::get_plot_area(panel, graph, &area) == 0) {
    // Half a pixel in axis units: a range of 0 to 100 over 400 pixels gives 0.125. This has to
    // precede stack_x_range, since the plot area spans the axis range and not the data range. An
    // empty area keeps the previous value.
    if (area.width > 0) w->half_px_x = 0.5 * (x_max - x_min) / area.width;
    if (area.height > 0) w->half_px_y = 0.5 * (y_max - y_min) / area.height;
  }
  stack_x_range(*w);
  restore_3d_cursors(panel, graph);
}

void store_3dcursors_state() {
  graph_window* w = active_gr;
  if (w == nullptr) return;
  const bool nine = nine_cursors(*w);
  // With nine graph cursors a position is put together from two markers, the point from the first
  // and the row from the second; with three, one record holds both.
  const cursor_position a = nine ? cursor_position{cur3d_work[0].point, cur3d_work[1].row}
                                 : cursor_position{cur3d_work[0].point, cur3d_work[0].row};
  const cursor_position b = nine ? cursor_position{cur3d_work[4].point, cur3d_work[5].row}
                                 : cursor_position{cur3d_work[1].point, cur3d_work[1].row};
  const cur3d& d = cur3d_work[nine ? 8 : 2];
  const cursor_position pos[3] = {a, b, {d.point, d.row}};
  for (size_t i = 0; i < 3; ++i) {
    w->icursors[i].row = pos[i].row;
    w->icursors[i].point = pos[i].point;
  }
  // The nine-cursor set receives each coordinate only in the marker that carries it, in the layout
  // of set_3d_cursor, even when the window now uses three cursors.
  w->gcursors[1].row = a.row;
  w->gcursors[0].point = a.point;
  w->gcursors[5].row = b.row;
  w->gcursors[4].point = b.point;
  w->gcursors[8].row = d.row;
  w->gcursors[8].point = d.point;
}

void display_cursor_attr(int panel, int c, int coordinate) {
  const graph_window* w = active_gr;
  if (w == nullptr || w->trace3d == nullptr || c < kCursorA || c > kCursorData) return;
  // The test for a positive panel keeps a panel of 0 from matching a display record whose handle
  // is also 0.
  const bool on_3d = panel > 0 && panel == grdata[kDisplay3dRecord].panel;
  const int target = on_3d ? dd3_panel : cur_panel;
  const bool nine = nine_cursors(*w);
  // With nine cursors the coordinate selects the marker: the row of B comes from record 4 * 1 + 1
  // = 5, the data point from record 8.
  const cur3d& r = cur3d_work[static_cast<size_t>(nine ? 4 * c + (c == kCursorData ? 0 : coordinate) : c)];
  if (c == kCursorData) {
    (void)ui::set_ctrl_val(target, kCurDataX, x_value(*w, r.point));
    (void)ui::set_ctrl_val(target, on_3d ? kCurDataRow3d : kCurDataRowPanel, r.row + 1);
    // The trace is asked for a count only when 3D data exist; otherwise 0 is shown.
    const double count = measure_data3D_available != 0 ? get_3Dpoint(*w->trace3d, r.row, r.point) : 0;
    (void)ui::set_ctrl_attr(target, kCurDataCount, ui::kAttrPrecision, std::min(get_precision(count), 3));
    (void)ui::set_ctrl_val(target, kCurDataCount, count);
    return;
  }
  const bool x = coordinate == 0;
  // The difference is calculated from the values read back from the two controls, so the new value
  // has to be written before it.
  const int ctrl_a = x ? kCurAX : kCurARow, ctrl_b = x ? kCurBX : kCurBRow;
  (void)ui::set_ctrl_val(target, c == kCursorA ? ctrl_a : ctrl_b, x ? x_value(*w, r.point) : r.row + 1.0);
  (void)ui::set_ctrl_val(target, x ? kCurDiffX : kCurDiffRow, ctrl_value(target, ctrl_b) - ctrl_value(target, ctrl_a));
}

// After the calls for A the difference still contains the old value of B; the calls for B that
// follow bring it up to date.
void display_cursors_state(int panel) {
  display_cursor_attr(panel, kCursorA, 0);
  display_cursor_attr(panel, kCursorA, 1);
  display_cursor_attr(panel, kCursorB, 0);
  display_cursor_attr(panel, kCursorB, 1);
  display_cursor_attr(panel, kCursorData, 0);
}

void set_cursor_color(int c) {
  if (c != kCursorA && c != kCursorB) return;
  int color = disp_params != nullptr ? read_parameter(disp_params, c == kCursorA ? DI_3DC1C : DI_3DC2C).i : 0;
  // Only 1 to 15 are converted; 0 and larger values go on unchanged as colour values.
  if (color >= 1 && color <= 15) color = ui::dos_color_to_rgb(color);
  (void)ui::set_ctrl_val(dd3_panel, c == kCursorA ? kCurAColor : kCurBColor, color);
  (void)ui::set_ctrl_attr(dd3_panel, c == kCursorA ? kCurASwitch : kCurBSwitch, ui::kAttrOnColor, color);
  const graph_window& d3 = grdata[kDisplay3dRecord];
  const bool image = active_gr != nullptr && style_of(*active_gr) == 1;
  if (image) {
    (void)ui::set_cursor_attr(d3.panel, d3.graph_ctrl, c + 1, ui::kCursorAttrColor, color);
    return;
  }
  for (int i = 1; i <= 4; ++i) (void)ui::set_cursor_attr(d3.panel, d3.graph_ctrl, 4 * c + i, ui::kCursorAttrColor, color);
}

void get_display_attributes(display_attributes* record, graph_window* window) {
  if (record == nullptr || window == nullptr) return;
  display_attributes& a = *record;
  // A missing scale or style record leaves the related fields of the caller's record as they were.
  if (const scale_par* s = window->scale; s != nullptr) {
    a.maxcnt = static_cast<int32_t>(s->maxcnt.count());
    a.lbline = static_cast<int32_t>(s->lbline.count());
    a.bline = static_cast<int32_t>(s->bline.count());
    a.log_y = s->log_y;
    a.trace_style = s->trace_style;
    a.point_style = s->point_style;
    a.point_freq = static_cast<int16_t>(s->point_freq);
  }
  a.spare = 0;
  if (const style3d_par* s = window->style3d; s != nullptr) {
    a.offs_x = s->offs_x;
    a.offs_y = s->offs_y;
    a.incline = s->incline;
  }
  const double span = window->x_disp_last - window->x_disp_first;
  // There is one interval fewer than points: a span of 10 over 11 points gives 1 per point. A
  // single point takes the whole span, which avoids dividing by zero.
  a.x_per_point = window->disp_points == 1 ? span : span / (window->disp_points - 1);
  // on an inclined stack a row is not horizontal: its markers take the short cross
  if (window == active_gr && window->kind == 1 && style_of(*window) == 0)
    for (size_t i : {1, 3, 5, 7}) cur3d_work[i].hair = a.incline == 0 ? ui::kCrossHorizontal : ui::kCrossShort;
}

namespace {

// Steps index `at` (first .. last) from display position `s` towards `to`, one index at a
// time: `pos` gives the display position of an index. The far end of the range (`end`) takes
// the last index at once; a step that does not move the display position further, the range's
// end or one step with `once` ends the stepping, which is bounded by the range's length.
template <class Pos>
int32_t step_towards(int32_t at, double s, double to, double half, double lo_end, double hi_end, int32_t first,
                     int32_t last, bool once, Pos pos) {
  // Moves of up to half a pixel count as none, so rounding in the graph does not shift the index.
  if (to > s + half) {
    if (to == hi_end) return last;
    // Stepping goes on until the target is reached or passed. With positions 0, 10, 20, 30, a
    // start at 0 and a target of 15, it passes 10 and ends on 20, index 2. The 64-bit counter
    // keeps last - first from overflowing.
    for (int64_t n = 0; s < to && n <= int64_t{last} - first; ++n) {
      if (at >= last) return last;
      const double next = pos(at + 1);
      // An index that brings no progress is not taken, so equal or reversed positions cannot carry
      // the cursor on.
      if (next <= s) break;
      ++at;
      s = next;
      if (once) break;
    }
  } else if (to < s - half) {
    if (to == lo_end) return first;
    for (int64_t n = 0; s > to && n <= int64_t{last} - first; ++n) {
      if (at <= first) return first;
      const double next = pos(at - 1);
      if (next >= s) break;
      --at;
      s = next;
      if (once) break;
    }
  }
  return at;
}

}  // namespace

void test_color_cursor(int panel, int graph) {
  graph_window* w = active_gr;
  if (w == nullptr || w->trace3d == nullptr || active_cursor < 1 || active_cursor > 3) return;
  const trace3d& t = *w->trace3d;
  const int a = active_cursor;
  cur3d& r = cur3d_work[static_cast<size_t>(a - 1)];
  ui::GraphCursor g;
  if (ui::get_graph_cursor(panel, graph, a, &g) != 0) return;
  // The record holds what the graph last reported, so exact equality means the cursor has not
  // moved.
  if (g.x == r.x && g.y == r.y) return;
  const bool data = a == 3;
  const bool zero = !data;
  const int32_t fp = t.first_point, lp = std::max<int32_t>(t.last_point, fp);
  const int32_t fc = static_cast<int32_t>(t.first_curve), lc = std::max(static_cast<int32_t>(t.last_curve), fc);
  int32_t j = std::clamp(r.point, fp, lp), k = std::clamp(r.row, fc, lc);
  // Both functions capture j and k by reference. The point is stepped first at the old row, and
  // the row is then stepped at the point just reached.
  const auto x_of = [&](int32_t p) {
    double x = 0, y = 0;
    get_display_point(k, p, x, y, zero);
    return x;
  };
  const auto y_of = [&](int32_t row) {
    double x = 0, y = 0;
    get_display_point(row, j, x, y, zero);
    return y;
  };
  const bool x_key = x_arrow_pressed == a, y_key = y_arrow_pressed == a;
  const bool moved_x = std::fabs(g.x - r.x) > w->half_px_x, moved_y = std::fabs(g.y - r.y) > w->half_px_y;
  // Region cursors try both directions and leave it to step_towards to ignore small moves. For the
  // data point a vertical key blocks any change of the point.
  if (!data || ((x_key || moved_x) && !y_key))
    j = step_towards(j, r.x, g.x, w->half_px_x, x_min, x_max, fp, lp, shift_pressed != 0 && x_key, x_of);
  if (!data || moved_y)
    k = step_towards(k, r.y, g.y, w->half_px_y, y_min, y_max, fc, lc, shift_pressed != 0 && y_key, y_of);
  const int c = a - 1;
  // A data point that reaches no new position is neither moved back nor given new coordinates in
  // its record, so small moves add up against the old place until a later call finds them large
  // enough.
  if (j != r.point || k != r.row) {
    r.point = j;
    r.row = k;
    display_cursor_attr(panel, c, 0);
    if (!data) display_cursor_attr(panel, c, 1);
    (void)put_cursor(panel, graph, a, k, j, zero);
  } else if (!data) {
    (void)ui::move_graph_cursor(panel, graph, a, r.x, r.y);
  }
  w->cursor_pos[static_cast<size_t>(c)][level(*w)] = cursor_position{r.point, r.row};
  // Only a key belonging to this cursor is marked as handled; one for another cursor stays
  // pending.
  if (x_arrow_pressed == a) x_arrow_pressed = -1;
  if (y_arrow_pressed == a) y_arrow_pressed = -1;
}

void cursors_3d_reset() {
  cur3d_work = {};
  active_cursor = 1;
  snap_cursor = 0;
  x_arrow_pressed = y_arrow_pressed = -1;
  shift_pressed = 0;
}

}  // namespace tpxm
