// Graph cursors: their attributes, the snap rule, attachment to plot points, the active cursor,
// and what the operator does to them (drag, click, keys).
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/ui/ui_internal.h"

namespace plat::ui {

using detail::GraphData;
using detail::GraphScales;

namespace {

// Upper limit checked by set_num_cursors; 0 is also accepted there and leaves the graph without
// cursors.
constexpr int kMaxCursors = 10;

// Lines, rectangles, text and images are excluded, so a cursor neither snaps to them nor can be
// put on one of their points by index.
bool has_points(PlotKind k) { return k == PlotKind::kWaveform || k == PlotKind::kXY || k == PlotKind::kPolygon; }

// A waveform stores no x samples, so y alone gives its length; for the other kinds the shorter
// array wins, which keeps point_at within both.
size_t point_count(const Plot& p) { return p.kind == PlotKind::kWaveform ? p.y.size() : std::min(p.x.size(), p.y.size()); }

// Point i of a plot with points, in graph units.
void point_at(const Plot& p, size_t i, double* x, double* y) {
  // A waveform's x is worked out from the index and its y from the stored sample. With x0 = 10, dx
  // = 0.5, gain = 2 and offset = 1, point 4 holding sample 3 lies at x = 12, y = 7.
  if (p.kind == PlotKind::kWaveform) {
    *x = p.x0 + p.dx * static_cast<double>(i);
    *y = p.y[i] * p.gain + p.offset;
  } else {
    *x = p.x[i];
    *y = p.y[i];
  }
}

bool inside(const GraphScales& s, double x, double y) { return s.x.inside(x) && s.y.inside(y); }

// Cursor numbers are 1-based, so 0, the value of active_cursor when there is none, is refused
// here. The pointer goes into g->cursors and may dangle once set_num_cursors resizes them; look it
// up again after anything that could do that.
GraphCursor* cursor_of(GraphData* g, int cursor, int* err) {
  if (cursor < 1 || cursor > static_cast<int>(g->cursors.size())) {
    *err = kErrIndexRange;
    return nullptr;
  }
  return &g->cursors[static_cast<size_t>(cursor - 1)];
}

// Puts a cursor at (x, y) by the snap rule; kErrOutsideRange leaves it where it was.
int place(int panel, int ctrl, GraphData* g, GraphCursor* c, double x, double y) {
  const GraphScales s = detail::graph_scales(panel, ctrl);
  // This check comes before the first write, which is why a refused position leaves the attachment
  // as it was too.
  if (!inside(s, x, y)) return kErrOutsideRange;
  c->x = x;
  c->y = y;
  // The old attachment goes before the search. If the cursor is free, or no point qualifies, it
  // stays at the exact (x, y) with -1 for both plot and index.
  c->attached_plot = c->attached_index = -1;
  if (c->mode == kCursorSnap) {
    // Distances in plot-area pixels; the first of equal distances (lower handle, then lower
    // index) stays.
    const double cx = s.x.pixel(x), cy = s.y.pixel(y);
    // Starting from infinity lets the first point inside the ranges win; after that only a
    // strictly smaller distance replaces it.
    double best = std::numeric_limits<double>::infinity();
    for (const auto& [h, p] : g->plots) {
      // snap_plot 0 lets the cursor snap to a plot of any handle. Another value limits the search
      // to that handle, and if no such plot is held the cursor stays where it was put, unattached.
      if (!has_points(p.kind) || (c->snap_plot != 0 && c->snap_plot != h)) continue;
      const size_t n = point_count(p);
      for (size_t i = 0; i < n; ++i) {
        double px = 0, py = 0;
        point_at(p, i, &px, &py);
        // Points beyond the axis ranges are not candidates, however near, so snapping cannot carry
        // the cursor out of view.
        if (!inside(s, px, py)) continue;
        const double ex = s.x.pixel(px) - cx, ey = s.y.pixel(py) - cy;
        // The squared distance orders points just as the distance would, so no root is needed.
        // Pixels make the two axes comparable: a point 3 columns and 4 rows away gives 25 and
        // beats one 6 columns away on the same row, which gives 36.
        const double d = ex * ex + ey * ey;
        if (d < best) {
          best = d;
          c->x = px;
          c->y = py;
          c->attached_plot = h;
          c->attached_index = static_cast<int>(i);
        }
      }
    }
  }
  detail::graph_changed(panel, ctrl, g);
  return kOk;
}

// Puts a cursor on point `index` of `plot`, attached to it.
int place_on_point(int panel, int ctrl, GraphData* g, GraphCursor* c, int plot, int index) {
  // The cursor's mode and snap_plot are not consulted, so a free cursor can be attached too. Each
  // check returns before the cursor is touched, and a failed call leaves both position and
  // attachment alone.
  const auto it = g->plots.find(plot);
  if (it == g->plots.end()) return kErrBadPlot;
  const Plot& p = it->second;
  if (!has_points(p.kind)) return kErrBadArgument;
  if (index < 0 || static_cast<size_t>(index) >= point_count(p)) return kErrIndexRange;
  double x = 0, y = 0;
  point_at(p, static_cast<size_t>(index), &x, &y);
  // An existing point can still be refused when the current axis ranges do not show it.
  if (!inside(detail::graph_scales(panel, ctrl), x, y)) return kErrOutsideRange;
  c->x = x;
  c->y = y;
  c->attached_plot = plot;
  c->attached_index = index;
  detail::graph_changed(panel, ctrl, g);
  return kOk;
}

// (x, y) held inside the axis ranges, as the operator's pointer is held inside the plot area.
void hold_inside(const GraphScales& s, double* x, double* y) {
  const auto hold = [](const detail::AxisScale& a, double v) {
    // NaN and both infinities go to the low end of the axis. NaN has to be caught here because
    // std::clamp would hand it back unchanged.
    if (!std::isfinite(v)) return a.lo;
    return std::clamp(v, a.lo, a.hi);
  };
  *x = hold(s.x, *x);
  *y = hold(s.y, *y);
}

// The operator's key on a graph: moves the active cursor. True when it moved.
bool key_move(int panel, int ctrl, int key) {
  int err = 0;
  GraphData* g = detail::find_graph(panel, ctrl, &err);
  // With no active cursor the key is not the graph's, and graph_key passes that on as 0.
  if (g == nullptr || g->active_cursor < 1) return false;
  GraphCursor* c = cursor_of(g, g->active_cursor, &err);
  if (c == nullptr) return false;
  // Shift is masked off, so Shift+Left acts as Left. Other modifier bits stay in k and make the
  // comparison below fail, leaving such keys to others.
  const int k = key & ~(kKeyShift);
  if (k != kKeyLeft && k != kKeyRight && k != kKeyUp && k != kKeyDown && k != kKeyHome && k != kKeyEnd)
    return false;
  // The state before the move is kept because the results of place and place_on_point are dropped
  // below; comparing against it at the end tells whether anything moved.
  const double old_x = c->x, old_y = c->y;
  const int old_plot = c->attached_plot, old_index = c->attached_index;
  const GraphScales s = detail::graph_scales(panel, ctrl);
  // Walking along the plot needs a snapping cursor that sits on a plot still held. A snapping
  // cursor without an attachment takes the pixel branch, where place may then attach it.
  if (c->mode == kCursorSnap && c->attached_plot > 0 && g->plots.contains(c->attached_plot)) {
    // Along the plot, over the points inside the axis ranges.
    if (k == kKeyUp || k == kKeyDown) return false;
    const Plot& p = g->plots.find(c->attached_plot)->second;
    const int n = static_cast<int>(point_count(p));
    const auto shown = [&](int i) {
      double x = 0, y = 0;
      point_at(p, static_cast<size_t>(i), &x, &y);
      return inside(s, x, y);
    };
    int i = c->attached_index;
    // For Left and Right this is the direction of the walk. Home and End scan against it, starting
    // from the end they aim for.
    const int step = (k == kKeyLeft || k == kKeyHome) ? -1 : 1;
    int target = -1;
    if (k == kKeyHome || k == kKeyEnd) {
      // Subtracting step makes Home scan upwards from 0 and End downwards from n - 1, each
      // stopping at the first shown point. With 10 points of which 2 to 7 are shown, Home gives 2
      // and End gives 7.
      for (int j = step < 0 ? 0 : n - 1; j >= 0 && j < n; j -= step)
        if (shown(j)) { target = j; break; }
    } else {
      // Hidden points are stepped over rather than ending the walk: from point 3, with 4 and 5 out
      // of range, Right lands on 6.
      for (int j = i + step; j >= 0 && j < n; j += step)
        if (shown(j)) { target = j; break; }
    }
    // No shown point in that direction, or already on the target: nothing moves, so graph_key
    // sends no commit.
    if (target < 0 || target == i) return false;
    (void)place_on_point(panel, ctrl, g, c, c->attached_plot, target);
  } else {
    double x = c->x, y = c->y;
    switch (k) {
      // One key press is one pixel, whatever the axis units: the position goes to pixels, is
      // shifted by 1 and is turned back into a value, which also works where pixels and values are
      // not proportional.
      case kKeyLeft: x = s.x.value(s.x.pixel(c->x) - 1); break;
      case kKeyRight: x = s.x.value(s.x.pixel(c->x) + 1); break;
      case kKeyUp: y = s.y.value(s.y.pixel(c->y) - 1); break;   // pixel rows grow downwards
      case kKeyDown: y = s.y.value(s.y.pixel(c->y) + 1); break;
      case kKeyHome: x = s.x.value(s.area.left); break;
      // End goes to the last pixel column, which is width - 1 past the left edge; the max keeps
      // the offset at 1 or more for a very narrow area.
      default: x = s.x.value(s.area.left + std::max(s.area.width - 1, 1)); break;
    }
    // A step past the edge is pulled back to the axis end, where place would otherwise refuse it.
    // A cursor already at the end then has not moved and the key is reported as unused.
    hold_inside(s, &x, &y);
    (void)place(panel, ctrl, g, c, x, y);
  }
  return c->x != old_x || c->y != old_y || c->attached_plot != old_plot || c->attached_index != old_index;
}

}  // namespace

namespace detail {

// From operate_key: the graph's share of a key nobody swallowed. 1 when a cursor moved and the
// commit went out (its result in *rc), 0 when the key is not the graph's.
int graph_key(int panel, int ctrl, int key, int* rc) {
  // The commit is sent only after a real move; otherwise *rc is left unwritten, so callers may
  // read it only when 1 is returned.
  if (!key_move(panel, ctrl, key)) return 0;
  *rc = operate_commit(panel, ctrl);
  return 1;
}

}  // namespace detail

int set_num_cursors(int panel, int ctrl, int count) {
  int err = 0;
  GraphData* g = detail::find_graph(panel, ctrl, &err);
  if (g == nullptr) return err;
  if (count < 0 || count > kMaxCursors) return kErrBadArgument;
  // Shrinking drops the highest-numbered cursors and growing adds default ones at the end; the
  // lower numbers keep their position and attributes.
  g->cursors.resize(static_cast<size_t>(count));
  // The active cursor must stay a valid number, or 0 when none exist. Going from none to 3 makes
  // cursor 1 active, and cutting 5 down to 3 while 5 is active makes 3 active.
  if (count == 0) g->active_cursor = 0;
  else g->active_cursor = std::clamp(g->active_cursor, 1, count);
  detail::graph_changed(panel, ctrl, g);
  return kOk;
}

int get_num_cursors(int panel, int ctrl, int* count) {
  if (count == nullptr) return kErrBadArgument;
  int err = 0;
  const GraphData* g = detail::find_graph(panel, ctrl, &err);
  if (g == nullptr) return err;
  *count = static_cast<int>(g->cursors.size());
  return kOk;
}

int set_graph_cursor(int panel, int ctrl, int cursor, const GraphCursor& c) {
  int err = 0;
  GraphData* g = detail::find_graph(panel, ctrl, &err);
  if (g == nullptr) return err;
  GraphCursor* cur = cursor_of(g, cursor, &err);
  if (cur == nullptr) return err;
  // The settings are validated as a group before the cursor is written, so a bad mode, crosshair
  // or point style changes nothing.
  if (c.mode != kCursorFree && c.mode != kCursorSnap) return kErrBadArgument;
  if (c.crosshair < kCrossLong || c.crosshair > kCrossShort || !valid_point_style(c.point_style))
    return kErrBadArgument;
  // The old position and attachment are carried over into the new settings, because place decides
  // on those by the new mode and snap_plot. The attachment the caller passes in c is ignored.
  GraphCursor next = c;
  next.x = cur->x;
  next.y = cur->y;
  next.attached_plot = cur->attached_plot;
  next.attached_index = cur->attached_index;
  *cur = next;
  return place(panel, ctrl, g, cur, c.x, c.y);
}

// Goes through place, so a snapping cursor may end on a nearby plot point instead of at (x, y);
// get_graph_cursor tells where it came to rest.
int move_graph_cursor(int panel, int ctrl, int cursor, double x, double y) {
  int err = 0;
  GraphData* g = detail::find_graph(panel, ctrl, &err);
  if (g == nullptr) return err;
  GraphCursor* c = cursor_of(g, cursor, &err);
  if (c == nullptr) return err;
  return place(panel, ctrl, g, c, x, y);
}

int get_graph_cursor(int panel, int ctrl, int cursor, GraphCursor* c) {
  if (c == nullptr) return kErrBadArgument;
  int err = 0;
  GraphData* g = detail::find_graph(panel, ctrl, &err);
  if (g == nullptr) return err;
  const GraphCursor* cur = cursor_of(g, cursor, &err);
  if (cur == nullptr) return err;
  *c = *cur;
  return kOk;
}

int set_graph_cursor_index(int panel, int ctrl, int cursor, int plot, int index) {
  int err = 0;
  GraphData* g = detail::find_graph(panel, ctrl, &err);
  if (g == nullptr) return err;
  GraphCursor* c = cursor_of(g, cursor, &err);
  if (c == nullptr) return err;
  return place_on_point(panel, ctrl, g, c, plot, index);
}

// Both outputs are -1 once place has left the cursor unattached or its plot has been deleted.
int get_graph_cursor_index(int panel, int ctrl, int cursor, int* plot, int* index) {
  if (plot == nullptr || index == nullptr) return kErrBadArgument;
  int err = 0;
  GraphData* g = detail::find_graph(panel, ctrl, &err);
  if (g == nullptr) return err;
  const GraphCursor* c = cursor_of(g, cursor, &err);
  if (c == nullptr) return err;
  *plot = c->attached_plot;
  *index = c->attached_index;
  return kOk;
}

int set_cursor_attr(int panel, int ctrl, int cursor, int attr, int value) {
  int err = 0;
  GraphData* g = detail::find_graph(panel, ctrl, &err);
  if (g == nullptr) return err;
  GraphCursor* c = cursor_of(g, cursor, &err);
  if (c == nullptr) return err;
  switch (attr) {
    case kCursorAttrMode:
      if (value != kCursorFree && value != kCursorSnap) return kErrBadArgument;
      c->mode = value;
      // A free cursor is detached at once but not moved. Switching to snap changes no position
      // either: the cursor looks for a point only at its next placement.
      if (value == kCursorFree) c->attached_plot = c->attached_index = -1;
      break;
    case kCursorAttrColor:
      if ((value < 0 || value > 0xFFFFFF) && value != kColorTransparent) return kErrBadArgument;
      c->color = value;
      break;
    case kCursorAttrCrossHair:
      if (value < kCrossLong || value > kCrossShort) return kErrBadArgument;
      c->crosshair = value;
      break;
    case kCursorAttrPointStyle:
      if (!valid_point_style(value)) return kErrBadArgument;
      c->point_style = value;
      break;
    case kCursorAttrSnapPlot:
      // The handle is not looked up, so one with no plot is accepted; 0 means no restriction. The
      // cursor is not snapped again until it is next placed.
      if (value < 0) return kErrBadArgument;
      c->snap_plot = value;
      break;
    case kCursorAttrVisible: c->visible = value != 0; break;
    default: return kErrBadAttribute;
  }
  detail::graph_changed(panel, ctrl, g);
  return kOk;
}

int get_cursor_attr(int panel, int ctrl, int cursor, int attr, int* value) {
  if (value == nullptr) return kErrBadArgument;
  int err = 0;
  GraphData* g = detail::find_graph(panel, ctrl, &err);
  if (g == nullptr) return err;
  const GraphCursor* c = cursor_of(g, cursor, &err);
  if (c == nullptr) return err;
  switch (attr) {
    case kCursorAttrMode: *value = c->mode; return kOk;
    case kCursorAttrColor: *value = c->color; return kOk;
    case kCursorAttrCrossHair: *value = c->crosshair; return kOk;
    case kCursorAttrPointStyle: *value = c->point_style; return kOk;
    case kCursorAttrSnapPlot: *value = c->snap_plot; return kOk;
    case kCursorAttrVisible: *value = c->visible ? 1 : 0; return kOk;
    default: return kErrBadAttribute;
  }
}

int set_active_graph_cursor(int panel, int ctrl, int cursor) {
  int err = 0;
  GraphData* g = detail::find_graph(panel, ctrl, &err);
  if (g == nullptr) return err;
  if (cursor_of(g, cursor, &err) == nullptr) return err;
  // The number is stored only after cursor_of has accepted it, so 0 cannot be used to switch the
  // active cursor off.
  g->active_cursor = cursor;
  detail::graph_changed(panel, ctrl, g);
  return kOk;
}

int get_active_graph_cursor(int panel, int ctrl, int* cursor) {
  if (cursor == nullptr) return kErrBadArgument;
  int err = 0;
  const GraphData* g = detail::find_graph(panel, ctrl, &err);
  if (g == nullptr) return err;
  *cursor = g->active_cursor;
  return kOk;
}

int operate_cursor_drag(int panel, int ctrl, int cursor, double x, double y) {
  int err = 0;
  GraphData* g = detail::find_graph(panel, ctrl, &err);
  if (g == nullptr) return err;
  GraphCursor* c = cursor_of(g, cursor, &err);
  if (c == nullptr) return err;
  // The operator's actions pass this check before anything changes, whereas the program's own
  // calls, such as move_graph_cursor, do not ask it.
  if (const int rc = detail::operable(panel, ctrl); rc != kOk) return rc;
  // Dragging a cursor also makes it the active one, so the keys act on it from then on.
  g->active_cursor = cursor;
  // A pointer dragged out of the plot area pins the cursor to the nearest axis end instead of
  // failing, and the commit follows.
  hold_inside(detail::graph_scales(panel, ctrl), &x, &y);
  (void)place(panel, ctrl, g, c, x, y);
  return operate_commit(panel, ctrl);
}

int operate_graph_click(int panel, int ctrl, double x, double y) {
  int err = 0;
  if (detail::find_graph(panel, ctrl, &err) == nullptr) return err;
  if (const int rc = detail::operable(panel, ctrl); rc != kOk) return rc;
  const GraphScales s = detail::graph_scales(panel, ctrl);
  int top = 0, left = 0;
  (void)get_ctrl_attr(panel, ctrl, kAttrTop, &top);
  (void)get_ctrl_attr(panel, ctrl, kAttrLeft, &left);
  double hx = x, hy = y;
  hold_inside(s, &hx, &hy);
  // The callback gets the click in whole pixels: the held position is turned into pixels, rounded
  // and shifted by the control's top and left. With top = 40 and a row of 12.6, e1 is 53. Row
  // comes first, then column.
  const int e1 = top + static_cast<int>(std::lround(s.y.pixel(hy)));
  const int e2 = left + static_cast<int>(std::lround(s.x.pixel(hx)));
  const int rc = call_ctrl_callback(panel, ctrl, kEventLeftClick, e1, e2);
  // A negative callback result is an error and is handed on; a positive one means the click was
  // swallowed, reported as 1, and the cursor is not moved.
  if (rc != 0) return rc < 0 ? rc : 1;
  // The callback may have deleted the control or changed its cursors, so the graph and the cursor
  // are looked up only now and no pointer is held across the call.
  GraphData* g = detail::find_graph(panel, ctrl, &err);
  if (g == nullptr || g->active_cursor < 1) return 0;
  GraphCursor* c = cursor_of(g, g->active_cursor, &err);
  if (c == nullptr) return 0;
  (void)place(panel, ctrl, g, c, hx, hy);
  return operate_commit(panel, ctrl);
}

}  // namespace plat::ui
