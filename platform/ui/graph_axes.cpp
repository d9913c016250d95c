// Graph controls: axes and their ranges, the plot area, the refresh switch, the numbers callers
// keep on a graph, and the fonts and text measures of text plots.
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/ui/ui_internal.h"

namespace plat::ui {

using detail::GraphData;

namespace {

// Room around the plot area for tick labels and axis names.
constexpr int kMarginLeft = 56, kMarginRight = 12, kMarginTop = 10, kMarginBottom = 34;

bool valid_axis(int axis) { return axis >= kAxisX && axis <= kAxisRightY; }

int check_axis(const AxisSettings& a) {
  // Equal ends are refused too, since scaling divides by their difference.
  if (!std::isfinite(a.min) || !std::isfinite(a.max) || !(a.min < a.max)) return kErrBadArgument;
  if (a.log && a.min <= 0) return kErrBadArgument;
  if (a.divisions != -1 && (a.divisions < 1 || a.divisions > 100)) return kErrBadArgument;
  if (a.precision < -1 || a.precision > 15) return kErrBadArgument;
  if (a.format != kFormatFloating && a.format != kFormatScientific && a.format != kFormatEngineering)
    return kErrBadArgument;
  return kOk;
}

// An axis that was never set has no entry and reads as the defaults, 0 to 10 with autoscale on.
// Reading does not add an entry.
AxisSettings axis_of(const GraphData& g, int axis) {
  const auto it = g.axes.find(axis);
  return it == g.axes.end() ? AxisSettings{} : it->second;
}

// The range an axis shows now: the set one, or with autoscale the span of the plots' data.
void range_of(GraphData* g, int axis, double* min, double* max) {
  const AxisSettings a = axis_of(*g, axis);
  *min = a.min;
  *max = a.max;
  if (!a.autoscale) return;
  // Starting with the ends crossed lets the first span replace both; if they are still crossed
  // after the loop, no plot had anything to span.
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  // Index 1 holds the X span and 0 the Y span, so the left and right Y axes autoscale to the same
  // values.
  const int which = axis == kAxisX ? 1 : 0;
  for (const auto& [h, p] : g->plots) {
    // Each plot's span is worked out once and kept under its handle. Code that changes a plot's
    // data must drop its entry, or autoscale goes on using the old span.
    auto it = g->spans.find(h);
    if (it == g->spans.end()) it = g->spans.emplace(h, detail::plot_span(p)).first;
    // The log flag serves as the last index: 0 picks the span for a linear axis, 1 the one for a
    // log axis.
    lo = std::min(lo, it->second.lo[which][a.log]);
    hi = std::max(hi, it->second.hi[which][a.log]);
  }
  if (lo > hi) return;   // nothing plotted: the set range stays
  // A flat span still needs a range to show.
  if (lo == hi) hi = lo + 1;
  *min = lo;
  *max = hi;
}

// One axis of a range call: 0, or kErrBadArgument with the axis as it was.
int apply_range(GraphData* g, int axis, int mode, double min, double max) {
  if (mode == kRangeUnchanged) return kOk;
  // Changes go to a copy that is stored only on success, which keeps the axis intact on every
  // early return.
  AxisSettings a = axis_of(*g, axis);
  if (mode == kRangeAuto) {
    // The stored minimum and maximum stay, as range_of falls back on them while nothing is
    // plotted.
    a.autoscale = true;
    g->axes[axis] = a;
    return kOk;
  }
  if (mode != kRangeManual || !std::isfinite(min) || !std::isfinite(max) || !(min < max))
    return kErrBadArgument;
  // With a stored range of 1 to 100, asking for 0 to 50 gives 1 to 50, while 0 to 0.5 changes
  // nothing and still returns kOk. The old bottom is the stored minimum, which under autoscale may
  // differ from the one shown.
  if (a.log && min <= 0) {
    // A log axis cannot start at 0 or below: the old bottom stays, the caller reads it back.
    if (!(a.min < max)) return kOk;
    min = a.min;
  }
  a.min = min;
  a.max = max;
  a.autoscale = false;
  g->axes[axis] = a;
  return kOk;
}

}  // namespace

namespace detail {

// The result points into the control itself, so it must not be kept beyond the control's life.
// `err` must not be null, since a control of another type writes to it.
GraphData* find_graph(int panel, int ctrl, int* err) {
  Control* c = find_ctrl(panel, ctrl, err);
  if (c == nullptr) return nullptr;
  if (c->type != ControlType::kGraph) {
    *err = kErrAttrNotForType;
    return nullptr;
  }
  return &c->graph;
}

// With refresh on, the change is either drawn at once or queued for flush_graph_redraws. With
// refresh off, only the pending flag is set, and set_graph_refresh draws when it is switched on.
void graph_changed(int panel, int ctrl, GraphData* g, bool now) {
  if (g->refresh && now) {
    ++g->redraws;
    g->redraw_pending = false;
    notify(ChangeKind::kCtrlGraph, panel, ctrl);
    return;
  }
  // The pending flag keeps a graph from being queued again for each further delayed change.
  if (g->refresh && !g->redraw_pending) state().graph_redraws_due.emplace_back(panel, ctrl);
  g->redraw_pending = true;
}

void flush_graph_redraws() {
  // The queue is taken out first, so a redraw queued during a notification lands in the new list
  // and not in the one being walked.
  auto due = std::move(state().graph_redraws_due);
  state().graph_redraws_due.clear();
  for (const auto& [panel, ctrl] : due) {
    int err = 0;
    GraphData* g = find_graph(panel, ctrl, &err);
    // An entry may be out of date: the graph may be gone, switched off, or already drawn by an
    // immediate change that cleared the flag.
    if (g != nullptr && g->refresh && g->redraw_pending) graph_changed(panel, ctrl, g);
  }
}

// Gives 0 at `lo` and 1 at `hi`, without clamping values outside. On a log axis from 1 to 100, the
// value 10 gives 0.5; there `v` must be positive.
double AxisScale::fraction(double v) const {
  if (log) return (std::log10(v) - std::log10(lo)) / (std::log10(hi) - std::log10(lo));
  return (v - lo) / (hi - lo);
}

// The way back from a pixel to a value. With 0 to 10 across pixels 56 to 256, pixel 106 gives a
// fraction of 0.25 and so 2.5. A reversed axis, where p0 is above p1, needs no special case.
double AxisScale::value(double pixel) const {
  const double f = (pixel - p0) / (p1 - p0);
  if (log) return std::pow(10.0, std::log10(lo) + f * (std::log10(hi) - std::log10(lo)));
  return lo + f * (hi - lo);
}

bool AxisScale::inside(double v) const { return std::isfinite(v) && v >= lo && v <= hi && (!log || v > 0); }

GraphScales graph_scales(int panel, int ctrl) {
  GraphScales s;
  (void)get_plot_area(panel, ctrl, &s.area);
  int err = 0;
  GraphData* g = find_graph(panel, ctrl, &err);
  if (g == nullptr) return s;
  const auto scale = [&](int axis, double p0, double p1) {
    AxisScale m;
    const AxisSettings a = axis_of(*g, axis);
    m.log = a.log;
    range_of(g, axis, &m.lo, &m.hi);
    // A top of 1000 gives a bottom of 0.001, and a top of 0.5 gives 0.000001. The next line must
    // follow this one: a top of 0 or less is then below the new bottom and gets raised above it.
    if (m.log && m.lo <= 0) m.lo = m.hi > 1 ? m.hi / 1e6 : 1e-6;   // a log axis needs positive ends
    if (!(m.hi > m.lo)) m.hi = m.lo + 1;
    // Reversing swaps only the pixel ends; `lo` stays below `hi`, which inside() relies on.
    m.p0 = a.reversed ? p1 : p0;
    m.p1 = a.reversed ? p0 : p1;
    return m;
  };
  const Rect& r = s.area;
  // The ranges span the pixels from the left to the right column, the bottom to the top row.
  s.x = scale(kAxisX, r.left, r.left + std::max(r.width - 1, 1));
  // Pixel rows count downwards, so the low end sits at the bottom: top 10 and height 156 run from
  // row 165 up to row 10. The minimum of 1 keeps the two ends apart, as value() divides by their
  // distance.
  s.y = scale(kAxisLeftY, r.top + std::max(r.height - 1, 1), r.top);
  return s;
}

}  // namespace detail

int set_axis(int panel, int ctrl, int axis, const AxisSettings& a) {
  int err = 0;
  GraphData* g = detail::find_graph(panel, ctrl, &err);
  if (g == nullptr) return err;
  if (!valid_axis(axis)) return kErrBadArgument;
  if (const int rc = check_axis(a); rc != kOk) return rc;
  // Replaces all settings of the axis at once; to change a single one, read them with get_axis
  // first.
  g->axes[axis] = a;
  detail::graph_changed(panel, ctrl, g);
  return kOk;
}

int get_axis(int panel, int ctrl, int axis, AxisSettings* a) {
  if (a == nullptr) return kErrBadArgument;
  int err = 0;
  const GraphData* g = detail::find_graph(panel, ctrl, &err);
  if (g == nullptr) return err;
  if (!valid_axis(axis)) return kErrBadArgument;
  *a = axis_of(*g, axis);
  return kOk;
}

int get_axis_range(int panel, int ctrl, int axis, double* min, double* max) {
  if (min == nullptr || max == nullptr) return kErrBadArgument;
  int err = 0;
  // Not const, because range_of may add missing spans to the graph's cache.
  GraphData* g = detail::find_graph(panel, ctrl, &err);
  if (g == nullptr) return err;
  if (!valid_axis(axis)) return kErrBadArgument;
  range_of(g, axis, min, max);
  return kOk;
}

int set_axis_range(int panel, int ctrl, int x_mode, double x_min, double x_max, int y_mode, double y_min,
                   double y_max) {
  int err = 0;
  GraphData* g = detail::find_graph(panel, ctrl, &err);
  if (g == nullptr) return err;
  // Both axes are applied before either result is looked at, so a refused X range does not stop
  // the Y range. One redraw covers both, and the X error is returned first.
  const int x = apply_range(g, kAxisX, x_mode, x_min, x_max);
  const int y = apply_range(g, kAxisLeftY, y_mode, y_min, y_max);
  detail::graph_changed(panel, ctrl, g);
  return x != kOk ? x : y;
}

int set_graph_number(int panel, int ctrl, int id, double value) {
  int err = 0;
  GraphData* g = detail::find_graph(panel, ctrl, &err);
  if (g == nullptr) return err;
  if (!std::isfinite(value)) return kErrBadArgument;
  // No redraw is asked for, unlike in the setters for axes and the plot area.
  g->numbers[id] = value;
  return kOk;
}

int get_graph_number(int panel, int ctrl, int id, double* value) {
  if (value == nullptr) return kErrBadArgument;
  int err = 0;
  const GraphData* g = detail::find_graph(panel, ctrl, &err);
  if (g == nullptr) return err;
  const auto it = g->numbers.find(id);
  if (it == g->numbers.end()) return kErrBadAttribute;
  *value = it->second;
  return kOk;
}

// A control 200 high and 300 wide gets a plot area 156 high and 232 wide at top 10, left 56.
// Controls smaller than the margins get 0, not a negative size.
Rect plot_area_for(int height, int width) {
  return {kMarginTop, kMarginLeft, std::max(0, height - kMarginTop - kMarginBottom),
          std::max(0, width - kMarginLeft - kMarginRight)};
}

int get_plot_area(int panel, int ctrl, Rect* area) {
  if (area == nullptr) return kErrBadArgument;
  int err = 0;
  const GraphData* g = detail::find_graph(panel, ctrl, &err);
  if (g == nullptr) return err;
  // Both sides must be positive for a set area to count; if either is 0, the area is worked out
  // from the control's current size.
  if (g->plot_area.height > 0 && g->plot_area.width > 0) {
    *area = g->plot_area;
    return kOk;
  }
  int height = 0, width = 0;
  (void)get_ctrl_attr(panel, ctrl, kAttrHeight, &height);
  (void)get_ctrl_attr(panel, ctrl, kAttrWidth, &width);
  *area = plot_area_for(height, width);
  return kOk;
}

int set_plot_area(int panel, int ctrl, const Rect& area) {
  int err = 0;
  GraphData* g = detail::find_graph(panel, ctrl, &err);
  if (g == nullptr) return err;
  if (area.height < 0 || area.width < 0) return kErrBadArgument;
  g->plot_area = area;
  detail::graph_changed(panel, ctrl, g);
  return kOk;
}

int set_graph_refresh(int panel, int ctrl, bool on) {
  int err = 0;
  GraphData* g = detail::find_graph(panel, ctrl, &err);
  if (g == nullptr) return err;
  // Only a change from off to on draws. Switching on a graph that is already on leaves a delayed
  // redraw waiting for the flush.
  const bool was = g->refresh;
  g->refresh = on;
  // Switched on: whatever changed meanwhile is drawn, once.
  if (on && !was) detail::graph_changed(panel, ctrl, g);
  return kOk;
}

int get_graph_refresh(int panel, int ctrl, bool* on) {
  if (on == nullptr) return kErrBadArgument;
  int err = 0;
  const GraphData* g = detail::find_graph(panel, ctrl, &err);
  if (g == nullptr) return err;
  *on = g->refresh;
  return kOk;
}

int get_graph_redraws(int panel, int ctrl, int* count) {
  if (count == nullptr) return kErrBadArgument;
  int err = 0;
  const GraphData* g = detail::find_graph(panel, ctrl, &err);
  if (g == nullptr) return err;
  *count = g->redraws;
  return kOk;
}

int create_meta_font(std::string_view name, std::string_view typeface, int point_size, bool bold,
                     bool italic) {
  if (name.empty() || point_size < 1) return kErrBadArgument;
  detail::state().meta_fonts[std::string(name)] = {std::string(typeface), point_size, bold, italic};
  return kOk;
}

MetaFont meta_font(std::string_view name) {
  const auto& fonts = detail::state().meta_fonts;
  const auto it = fonts.find(name);
  // Handed out as a copy, so replacing the font later does not alter what a caller already holds.
  return it == fonts.end() ? MetaFont{} : it->second;
}

int get_graph_text_width(int panel, int ctrl, std::string_view text, std::string_view font, double* width) {
  if (width == nullptr) return kErrBadArgument;
  int err = 0;
  if (detail::find_graph(panel, ctrl, &err) == nullptr) return err;
  // The scales include autoscaling, so the same text can get another width once the plots change.
  const detail::GraphScales s = detail::graph_scales(panel, ctrl);
  // With an X axis of 0 to 10 over 201 columns, one pixel is 0.05 units, and a text 40 pixels wide
  // measures 2.
  const double pixels = text_width(text, meta_font(font).point_size);
  // One pixel of the plot area in X units; on a log axis, at its left end.
  const double one = std::fabs(s.x.value(s.x.p0 + 1) - s.x.value(s.x.p0));
  *width = pixels * one;
  return kOk;
}

}  // namespace plat::ui
