// Graph controls: plots, axes, cursors and annotations held as data.
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/ui/ui_internal.h"

namespace plat::ui {

using detail::Control;
using detail::GraphData;

namespace {

constexpr int kMaxCursors = 10;

void plot_span(const Plot& p, bool x_axis, bool log, double* lo, double* hi);

GraphData* graph_of(int panel, int ctrl, int* err) {
  Control* c = detail::find_ctrl(panel, ctrl, err);
  if (c == nullptr) return nullptr;
  if (c->type != ControlType::kGraph) {
    *err = kErrAttrNotForType;
    return nullptr;
  }
  return &c->graph;
}

int add_plot(int panel, int ctrl, Plot p) {
  int err = 0;
  GraphData* g = graph_of(panel, ctrl, &err);
  if (g == nullptr) return err;
  const int handle = g->next_plot++;
  detail::PlotSpan span{};
  for (int axis = 0; axis < 2; ++axis)
    for (int log = 0; log < 2; ++log) {
      double lo = std::numeric_limits<double>::infinity(), hi = -lo;
      plot_span(p, axis == 1, log == 1, &lo, &hi);
      span.lo[axis][log] = lo;
      span.hi[axis][log] = hi;
    }
  g->spans[handle] = span;
  g->plots.emplace(handle, std::move(p));
  detail::notify(ChangeKind::kCtrlGraph, panel, ctrl);
  return handle;
}

bool valid_axis(int axis) { return axis >= kAxisX && axis <= kAxisRightY; }

// Widens [lo, hi] by the finite values of `v` (positive ones only on a log axis).
void span(const std::vector<double>& v, bool log, double* lo, double* hi) {
  for (const double d : v) {
    if (!std::isfinite(d) || (log && d <= 0)) continue;
    *lo = std::min(*lo, d);
    *hi = std::max(*hi, d);
  }
}

void plot_span(const Plot& p, bool x_axis, bool log, double* lo, double* hi) {
  if (p.kind == PlotKind::kWaveform && x_axis) {
    if (p.y.empty()) return;
    const double last = p.x0 + p.dx * static_cast<double>(p.y.size() - 1);
    span({p.x0, last}, log, lo, hi);
  } else if (p.kind == PlotKind::kIntensity) {
    if (x_axis) span({p.x0, p.x0 + p.dx * p.columns}, log, lo, hi);
    else span({p.y0, p.y0 + p.dy * p.rows}, log, lo, hi);
  } else {
    span(x_axis ? p.x : p.y, log, lo, hi);
  }
}

// The points a snapping cursor may land on.
void snap_points(const Plot& p, std::vector<std::pair<double, double>>* out) {
  if (p.kind == PlotKind::kWaveform) {
    for (size_t i = 0; i < p.y.size(); ++i) out->emplace_back(p.x0 + p.dx * static_cast<double>(i), p.y[i]);
  } else if (p.kind == PlotKind::kXY) {
    for (size_t i = 0; i < p.x.size(); ++i) out->emplace_back(p.x[i], p.y[i]);
  }
}

}  // namespace

int plot_waveform(int panel, int ctrl, const std::vector<double>& y, double x0, double dx, int color) {
  if (y.empty() || !std::isfinite(x0) || !std::isfinite(dx) || dx == 0) return kErrBadArgument;
  Plot p;
  p.kind = PlotKind::kWaveform;
  p.y = y;
  p.x0 = x0;
  p.dx = dx;
  p.color = color;
  return add_plot(panel, ctrl, std::move(p));
}

int plot_xy(int panel, int ctrl, const std::vector<double>& x, const std::vector<double>& y, int color) {
  if (x.empty() || x.size() != y.size()) return kErrBadArgument;
  Plot p;
  p.kind = PlotKind::kXY;
  p.x = x;
  p.y = y;
  p.color = color;
  return add_plot(panel, ctrl, std::move(p));
}

int plot_line(int panel, int ctrl, double x1, double y1, double x2, double y2, int color) {
  Plot p;
  p.kind = PlotKind::kLine;
  p.x = {x1, x2};
  p.y = {y1, y2};
  p.color = color;
  return add_plot(panel, ctrl, std::move(p));
}

int plot_rect(int panel, int ctrl, double x1, double y1, double x2, double y2, int color, int fill_color) {
  Plot p;
  p.kind = PlotKind::kRect;
  p.x = {x1, x2};
  p.y = {y1, y2};
  p.color = color;
  p.fill_color = fill_color;
  return add_plot(panel, ctrl, std::move(p));
}

int plot_polygon(int panel, int ctrl, const std::vector<double>& x, const std::vector<double>& y,
                 int color, int fill_color) {
  if (x.size() < 2 || x.size() != y.size()) return kErrBadArgument;
  Plot p;
  p.kind = PlotKind::kPolygon;
  p.x = x;
  p.y = y;
  p.color = color;
  p.fill_color = fill_color;
  return add_plot(panel, ctrl, std::move(p));
}

int plot_text(int panel, int ctrl, double x, double y, std::string_view text, int color) {
  Plot p;
  p.kind = PlotKind::kText;
  p.x = {x};
  p.y = {y};
  p.text = std::string(text);
  p.color = color;
  return add_plot(panel, ctrl, std::move(p));
}

int plot_intensity(int panel, int ctrl, const std::vector<double>& z, int columns, int rows, double x0,
                   double dx, double y0, double dy, const std::vector<ColorStep>& color_map) {
  if (columns <= 0 || rows <= 0 || z.size() != static_cast<size_t>(columns) * static_cast<size_t>(rows))
    return kErrBadArgument;
  if (color_map.empty() || !std::ranges::is_sorted(color_map, {}, &ColorStep::value)) return kErrBadArgument;
  Plot p;
  p.kind = PlotKind::kIntensity;
  p.z = z;
  p.columns = columns;
  p.rows = rows;
  p.x0 = x0;
  p.dx = dx;
  p.y0 = y0;
  p.dy = dy;
  p.color_map = color_map;
  return add_plot(panel, ctrl, std::move(p));
}

int intensity_color(const Plot& plot, double value) {
  if (plot.color_map.empty()) return 0;
  int color = plot.color_map.front().color;
  for (const ColorStep& s : plot.color_map)
    if (value >= s.value) color = s.color;
  return color;
}

int delete_graph_plot(int panel, int ctrl, int plot) {
  int err = 0;
  GraphData* g = graph_of(panel, ctrl, &err);
  if (g == nullptr) return err;
  if (plot == -1) {
    g->plots.clear();
    g->spans.clear();
  } else if (g->plots.erase(plot) == 0) {
    return kErrBadPlot;
  }
  g->spans.erase(plot);
  detail::notify(ChangeKind::kCtrlGraph, panel, ctrl);
  return kOk;
}

int get_graph_plots(int panel, int ctrl, std::vector<int>* plots) {
  if (plots == nullptr) return kErrBadArgument;
  int err = 0;
  const GraphData* g = graph_of(panel, ctrl, &err);
  if (g == nullptr) return err;
  plots->clear();
  for (const auto& [h, p] : g->plots) plots->push_back(h);
  return kOk;
}

int get_plot(int panel, int ctrl, int plot, Plot* out) {
  if (out == nullptr) return kErrBadArgument;
  int err = 0;
  const GraphData* g = graph_of(panel, ctrl, &err);
  if (g == nullptr) return err;
  const auto it = g->plots.find(plot);
  if (it == g->plots.end()) return kErrBadPlot;
  *out = it->second;
  return kOk;
}

int visit_graph_plots(int panel, int ctrl, const std::function<void(int plot, const Plot&)>& fn) {
  if (!fn) return kErrBadArgument;
  int err = 0;
  const GraphData* g = graph_of(panel, ctrl, &err);
  if (g == nullptr) return err;
  for (const auto& [h, p] : g->plots) fn(h, p);
  return kOk;
}

int set_plot_color(int panel, int ctrl, int plot, int color) {
  int err = 0;
  GraphData* g = graph_of(panel, ctrl, &err);
  if (g == nullptr) return err;
  const auto it = g->plots.find(plot);
  if (it == g->plots.end()) return kErrBadPlot;
  it->second.color = color;
  detail::notify(ChangeKind::kCtrlGraph, panel, ctrl);
  return kOk;
}

int set_axis(int panel, int ctrl, int axis, const AxisSettings& a) {
  int err = 0;
  GraphData* g = graph_of(panel, ctrl, &err);
  if (g == nullptr) return err;
  if (!valid_axis(axis)) return kErrBadArgument;
  if (!std::isfinite(a.min) || !std::isfinite(a.max) || !(a.min < a.max)) return kErrBadArgument;
  if (a.log && a.min <= 0) return kErrBadArgument;
  g->axes[axis] = a;
  detail::notify(ChangeKind::kCtrlGraph, panel, ctrl);
  return kOk;
}

int get_axis(int panel, int ctrl, int axis, AxisSettings* a) {
  if (a == nullptr) return kErrBadArgument;
  int err = 0;
  const GraphData* g = graph_of(panel, ctrl, &err);
  if (g == nullptr) return err;
  if (!valid_axis(axis)) return kErrBadArgument;
  const auto it = g->axes.find(axis);
  *a = it == g->axes.end() ? AxisSettings{} : it->second;
  return kOk;
}

int get_axis_range(int panel, int ctrl, int axis, double* min, double* max) {
  if (min == nullptr || max == nullptr) return kErrBadArgument;
  AxisSettings a;
  if (const int rc = get_axis(panel, ctrl, axis, &a); rc != kOk) return rc;
  *min = a.min;
  *max = a.max;
  if (!a.autoscale) return kOk;
  int err = 0;
  const GraphData* g = graph_of(panel, ctrl, &err);
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (const auto& [h, sp] : g->spans) {
    lo = std::min(lo, sp.lo[axis == kAxisX][a.log]);
    hi = std::max(hi, sp.hi[axis == kAxisX][a.log]);
  }
  if (lo > hi) return kOk;   // nothing plotted: the set range stays
  // A flat span still needs a range to show.
  if (lo == hi) hi = lo + 1;
  *min = lo;
  *max = hi;
  return kOk;
}

int set_num_cursors(int panel, int ctrl, int count) {
  int err = 0;
  GraphData* g = graph_of(panel, ctrl, &err);
  if (g == nullptr) return err;
  if (count < 0 || count > kMaxCursors) return kErrBadArgument;
  g->cursors.resize(static_cast<size_t>(count));
  detail::notify(ChangeKind::kCtrlGraph, panel, ctrl);
  return kOk;
}

int get_num_cursors(int panel, int ctrl, int* count) {
  if (count == nullptr) return kErrBadArgument;
  int err = 0;
  const GraphData* g = graph_of(panel, ctrl, &err);
  if (g == nullptr) return err;
  *count = static_cast<int>(g->cursors.size());
  return kOk;
}

int set_graph_cursor(int panel, int ctrl, int cursor, const GraphCursor& c) {
  int err = 0;
  GraphData* g = graph_of(panel, ctrl, &err);
  if (g == nullptr) return err;
  if (cursor < 1 || cursor > static_cast<int>(g->cursors.size())) return kErrIndexRange;
  if (c.mode != kCursorFree && c.mode != kCursorSnap) return kErrBadArgument;
  g->cursors[static_cast<size_t>(cursor - 1)] = c;
  return move_graph_cursor(panel, ctrl, cursor, c.x, c.y);
}

int move_graph_cursor(int panel, int ctrl, int cursor, double x, double y) {
  int err = 0;
  GraphData* g = graph_of(panel, ctrl, &err);
  if (g == nullptr) return err;
  if (cursor < 1 || cursor > static_cast<int>(g->cursors.size())) return kErrIndexRange;
  GraphCursor& c = g->cursors[static_cast<size_t>(cursor - 1)];
  c.x = x;
  c.y = y;
  if (c.mode == kCursorSnap) {
    std::vector<std::pair<double, double>> points;
    for (const auto& [h, p] : g->plots)
      if (c.snap_plot == 0 || c.snap_plot == h) snap_points(p, &points);
    // Distances are measured in fractions of the axis ranges, as the eye sees them.
    double x0 = 0, x1 = 1, y0 = 0, y1 = 1;
    (void)get_axis_range(panel, ctrl, kAxisX, &x0, &x1);
    (void)get_axis_range(panel, ctrl, kAxisLeftY, &y0, &y1);
    double best = std::numeric_limits<double>::infinity();
    for (const auto& [px, py] : points) {
      if (!std::isfinite(px) || !std::isfinite(py)) continue;
      const double ex = (px - x) / (x1 - x0), ey = (py - y) / (y1 - y0);
      const double d = ex * ex + ey * ey;
      if (d < best) {
        best = d;
        c.x = px;
        c.y = py;
      }
    }
  }
  detail::notify(ChangeKind::kCtrlGraph, panel, ctrl);
  return kOk;
}

int get_graph_cursor(int panel, int ctrl, int cursor, GraphCursor* c) {
  if (c == nullptr) return kErrBadArgument;
  int err = 0;
  const GraphData* g = graph_of(panel, ctrl, &err);
  if (g == nullptr) return err;
  if (cursor < 1 || cursor > static_cast<int>(g->cursors.size())) return kErrIndexRange;
  *c = g->cursors[static_cast<size_t>(cursor - 1)];
  return kOk;
}

int add_annotation(int panel, int ctrl, const Annotation& a) {
  int err = 0;
  GraphData* g = graph_of(panel, ctrl, &err);
  if (g == nullptr) return err;
  g->annotations.push_back(a);
  detail::notify(ChangeKind::kCtrlGraph, panel, ctrl);
  return static_cast<int>(g->annotations.size());
}

int delete_annotation(int panel, int ctrl, int index) {
  int err = 0;
  GraphData* g = graph_of(panel, ctrl, &err);
  if (g == nullptr) return err;
  if (index == -1) g->annotations.clear();
  else if (index < 1 || index > static_cast<int>(g->annotations.size())) return kErrIndexRange;
  else g->annotations.erase(g->annotations.begin() + (index - 1));
  detail::notify(ChangeKind::kCtrlGraph, panel, ctrl);
  return kOk;
}

int get_annotations(int panel, int ctrl, std::vector<Annotation>* out) {
  if (out == nullptr) return kErrBadArgument;
  int err = 0;
  const GraphData* g = graph_of(panel, ctrl, &err);
  if (g == nullptr) return err;
  *out = g->annotations;
  return kOk;
}

}  // namespace plat::ui
