// Graph controls: plots in their source types, their deletion, colours and spans.
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

#include "platform/ui/ui_internal.h"

namespace plat::ui {

using detail::GraphData;

namespace {

// Spans start as lo = kInf, hi = -kInf, which is empty: the first value widened in becomes both
// ends. A span still reading lo > hi means there was nothing to show.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Widens [lo, hi] by v when it can be shown (finite, and positive on a log axis).
void widen(double v, bool log, double* lo, double* hi) {
  // Skipped values leave the span as it is, so one NaN, or a zero on a log axis, does not spoil
  // the range of the rest.
  if (!std::isfinite(v) || (log && v <= 0)) return;
  *lo = std::min(*lo, v);
  *hi = std::max(*hi, v);
}

// The span of samples mapped by v * gain + offset, one pass over the data.
void widen_samples(const Samples& s, double gain, double offset, bool log, double* lo, double* hi) {
  // visit settles the sample type once and the loop then runs over a typed span, avoiding the type
  // dispatch that Samples::operator[] does per element.
  s.visit([&](auto span) {
    // Without scaling or a log axis only the two extremes need to go through widen. Log axes
    // cannot take this way, since the smallest sample may be negative while larger ones can still
    // be shown.
    if (gain == 1 && offset == 0 && !log) {
      // the common case: the extremes of the data themselves
      double l = kInf, h = -kInf;
      for (const auto v : span) {
        const double d = static_cast<double>(v);
        l = d < l ? d : l;
        h = d > h ? d : h;
      }
      // With no samples l and h are still infinite, and widen ignores both.
      widen(l, false, lo, hi);
      widen(h, false, lo, hi);
      return;
    }
    // Gain and offset are applied before the test, so a log axis judges the value as plotted:
    // sample -3 with gain -2 counts as 6.
    for (const auto v : span) widen(static_cast<double>(v) * gain + offset, log, lo, hi);
  });
}

// Adds what one plot needs on one axis to the span passed in. Evenly spaced positions need only
// their first and last value, and because widen takes both minimum and maximum, a negative dx or
// dy works as well.
void axis_span(const Plot& p, bool x_axis, bool log, double* lo, double* hi) {
  switch (p.kind) {
    case PlotKind::kWaveform:
      if (x_axis) {
        // Without this, size() - 1 would wrap around to a huge index.
        if (p.y.empty()) return;
        widen(p.x0, log, lo, hi);
        widen(p.x0 + p.dx * static_cast<double>(p.y.size() - 1), log, lo, hi);
      } else {
        widen_samples(p.y, p.gain, p.offset, log, lo, hi);
      }
      return;
    // Here x0 and y0 are outer edges, so the span covers the full cells: x0 = 0, dx = 2 and 5
    // columns give 0 to 10. The scaled kind below gives 0 to 8 for the same numbers.
    case PlotKind::kIntensity:
      if (x_axis) {
        widen(p.x0, log, lo, hi);
        widen(p.x0 + p.dx * p.columns, log, lo, hi);
      } else {
        widen(p.y0, log, lo, hi);
        widen(p.y0 + p.dy * p.rows, log, lo, hi);
      }
      return;
    case PlotKind::kScaledIntensity:
      // From the first cell centre to the last.
      if (x_axis) {
        widen(p.x0, log, lo, hi);
        widen(p.x0 + p.dx * (p.columns - 1), log, lo, hi);
      } else {
        widen(p.y0, log, lo, hi);
        widen(p.y0 + p.dy * (p.rows - 1), log, lo, hi);
      }
      return;
    // The remaining kinds keep their coordinates in x and y. For a text that is its single anchor
    // point, so the extent of the letters does not widen the axes.
    default: widen_samples(x_axis ? p.x : p.y, 1, 0, log, lo, hi); return;
  }
}

// Takes over a plot the caller has already built, and returns its handle or a negative code.
// make_plot is the counterpart that looks up the control before data is copied.
int add_plot(int panel, int ctrl, Plot&& p) {
  int err = 0;
  GraphData* g = detail::find_graph(panel, ctrl, &err);
  if (g == nullptr) return err;
  // A code armed by fail_next_plot is returned once and reset to 0, so the following plot goes
  // through again.
  if (g->fail_next_plot < 0) return std::exchange(g->fail_next_plot, 0);
  // Handles count up and deletion does not count them back, so a stale handle does not come to
  // mean a newer plot.
  const int handle = g->next_plot++;
  try {
    g->plots.append(handle, std::move(p));
  } catch (const std::bad_alloc&) {
    return kErrOutOfMemory;
  }
  detail::graph_changed(panel, ctrl, g);
  return handle;
}

// Makes a plot in place at the end of the graph's plots and lets `fill` copy the caller's data
// into it; when fill finds memory short (false), nothing is added. The control and the seam
// (used up here) come first, so that a refused call copies nothing.
template <class Fill>
int make_plot(int panel, int ctrl, Fill&& fill) {
  int err = 0;
  GraphData* g = detail::find_graph(panel, ctrl, &err);
  if (g == nullptr) return err;
  // The exchange clears the armed code in the same step that reads it.
  if (const int rc = std::exchange(g->fail_next_plot, 0); rc < 0) return rc;
  Plot* p = nullptr;
  try {
    // The entry is made under the next handle, but the counter is not advanced until fill has
    // succeeded. fill must not add plots itself, because drop_last relies on this entry being the
    // last.
    p = &g->plots.append_new(g->next_plot);
  } catch (const std::bad_alloc&) {
    return kErrOutOfMemory;
  }
  if (!fill(*p)) {
    g->plots.drop_last();
    return kErrOutOfMemory;
  }
  // After a failed fill the counter is unchanged, so the next plot gets the number this one would
  // have had.
  const int handle = g->next_plot++;
  detail::graph_changed(panel, ctrl, g);
  return handle;
}

// An infinite or NaN origin or step would make the positions computed from it useless, so the plot
// calls refuse them up front.
bool finite(std::initializer_list<double> values) {
  return std::ranges::all_of(values, [](double v) { return std::isfinite(v); });
}

// The enumerated styles are checked as ranges between their first and last constants, so a new
// style must be placed inside that range or the check extended. point_freq must be at least 1.
bool valid_style(const WaveformStyle& s) {
  return s.plot_style >= kPlotThinLine && s.plot_style <= kPlotVerticalBar &&
         valid_point_style(s.point_style) && s.line_style >= kLineSolid &&
         s.line_style <= kLineDashDotDot && s.point_freq >= 1;
}


// The cells of an image: columns by rows, both positive, without overflow.
bool image_size(size_t have, int columns, int rows) {
  // This has to come first: it rules out division by zero below, and a negative count would turn
  // into a huge size_t.
  if (columns <= 0 || rows <= 0) return false;
  const auto c = static_cast<size_t>(columns), r = static_cast<size_t>(rows);
  // The division tests for overflow without causing it, so c * r is formed only when it fits. An
  // image of 640 by 480 needs exactly 307200 samples; more are refused just as fewer are.
  return c <= std::numeric_limits<size_t>::max() / r && have == c * r;
}

int rgb(int a, int b, double f) {
  const auto ch = [&](int shift) {
    const double x = ((a >> shift) & 0xFF) + f * (((b >> shift) & 0xFF) - ((a >> shift) & 0xFF));
    return static_cast<int>(std::lround(x)) << shift;
  };
  return ch(16) | ch(8) | ch(0);
}

}  // namespace

namespace detail {

// Works out four spans, for each axis with a linear and a log scale. The first index is 1 for x
// and 0 for y, the second is 1 for log; readers must index in the same way.
PlotSpan plot_span(const Plot& p) {
  PlotSpan span{};
  for (int axis = 0; axis < 2; ++axis)
    for (int log = 0; log < 2; ++log) {
      double lo = kInf, hi = -kInf;
      axis_span(p, axis == 1, log == 1, &lo, &hi);
      span.lo[axis][log] = lo;
      span.hi[axis][log] = hi;
    }
  return span;
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// Samples.

bool Samples::assign(SampleSpan s) {
  // Each case builds the new vector completely before giving it to v_. If memory runs out the old
  // samples are still in place and the caller only sees false.
  try {
    switch (s.type()) {
      case SampleType::kDouble: {
        const auto* p = static_cast<const double*>(s.data());
        v_ = std::vector<double>(p, p + s.size());
        break;
      }
      case SampleType::kU16: {
        const auto* p = static_cast<const uint16_t*>(s.data());
        v_ = std::vector<uint16_t>(p, p + s.size());
        break;
      }
      case SampleType::kU32: {
        const auto* p = static_cast<const uint32_t*>(s.data());
        v_ = std::vector<uint32_t>(p, p + s.size());
        break;
      }
      case SampleType::kFloat: {
        const auto* p = static_cast<const float*>(s.data());
        v_ = std::vector<float>(p, p + s.size());
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

size_t Samples::size() const {
  return std::visit([](const auto& v) { return v.size(); }, v_);
}

double Samples::operator[](size_t i) const {
  // The index is not checked, so it must be below size(). The stored type is looked up on each
  // call; for whole arrays use visit or doubles.
  return std::visit([i](const auto& v) { return static_cast<double>(v[i]); }, v_);
}

std::vector<double> Samples::doubles() const {
  // Returns a converted copy and, unlike assign, lets std::bad_alloc through to the caller.
  return visit([](auto span) { return std::vector<double>(span.begin(), span.end()); });
}

bool valid_color_map(const std::vector<ColorStep>& map) {
  // scheme_color searches the map by bisection, so the values must ascend. Equal neighbours are
  // allowed and make a sharp change of colour at that value.
  return !map.empty() && std::ranges::is_sorted(map, {}, &ColorStep::value) &&
         std::ranges::all_of(map, [](const ColorStep& s) { return std::isfinite(s.value); });
}

bool valid_point_style(int style) {
  // kPointNone is tested on its own, beside the run of drawable styles.
  return (style >= kPointEmptySquare && style <= kPointSimpleDot) || style == kPointNone;
}

int scheme_color(const ColorScheme& s, double value) {
  if (s.map.empty()) return 0;
  // Only values strictly above the top step get color_above; the top value itself has the top
  // step's colour.
  if (value > s.map.back().value) return s.color_above;
  // Written as a negation so that NaN, which fails every comparison, is caught here too and takes
  // the first colour. From here on the value lies between the first and last step, inclusive.
  if (!(value >= s.map.front().value)) return s.map.front().color;
  // The highest step at or below the value: equal steps give the later one.
  const auto above = std::ranges::upper_bound(s.map, value, {}, &ColorStep::value);
  // Stepping back is valid because the first step is not above the value, so upper_bound cannot
  // return the beginning.
  const ColorStep& at = *(above - 1);
  // A value equal to the last step has no step above it to mix with.
  if (!s.interpolate_colors || above == s.map.end()) return at.color;
  // The divisor is positive, since the step above is strictly greater than the value. With steps
  // at 10 and 20, value 15 gives f = 0.5.
  return rgb(at.color, above->color, (value - at.value) / (above->value - at.value));
}

// Differs from scheme_color only for kIntensity plots and values above the top step: with a top
// step of 100, value 250 gets that step's colour there, while a scaled image gives color_above.
int intensity_color(const Plot& plot, double value) {
  // The maps of the double images have no colour above: their highest step reaches on.
  if (plot.kind == PlotKind::kIntensity && !plot.colors.map.empty() && value > plot.colors.map.back().value)
    return plot.colors.map.back().color;
  return scheme_color(plot.colors, value);
}

// ---------------------------------------------------------------------------------------------
// Plot calls.

int plot_waveform(int panel, int ctrl, const std::vector<double>& y, double x0, double dx, int color) {
  // A zero dx would put the samples on one x, so it is refused, as is an empty waveform.
  if (y.empty() || !finite({x0, dx}) || dx == 0) return kErrBadArgument;
  WaveformStyle style;
  style.color = color;
  // Gain 1 and offset 0 keep the values as they are and let the span computation take its direct
  // path.
  return plot_waveform(panel, ctrl, SampleSpan(y), 1, 0, x0, dx, style);
}

int plot_waveform(int panel, int ctrl, SampleSpan y, double gain, double offset, double x0, double dx,
                  const WaveformStyle& style) {
  // Arguments are judged before make_plot runs, so a bad call does not use up an armed
  // fail_next_plot code.
  if (y.size() == 0 || !finite({gain, offset, x0, dx}) || dx == 0 || !valid_style(style))
    return kErrBadArgument;
  return make_plot(panel, ctrl, [&](Plot& p) {
    p.kind = PlotKind::kWaveform;
    p.gain = gain;
    p.offset = offset;
    p.x0 = x0;
    p.dx = dx;
    p.color = style.color;
    p.plot_style = style.plot_style;
    p.point_style = style.point_style;
    p.line_style = style.line_style;
    p.point_freq = style.point_freq;
    // The copy of the samples decides the outcome: false makes make_plot remove the plot,
    // including the settings above.
    return p.y.assign(y);
  });
}

int plot_xy(int panel, int ctrl, const std::vector<double>& x, const std::vector<double>& y, int color) {
  // Points are pairs, so both arrays must have the same, non-zero length.
  if (x.empty() || x.size() != y.size()) return kErrBadArgument;
  Plot p;
  p.kind = PlotKind::kXY;
  p.x = Samples(x);
  p.y = Samples(y);
  p.color = color;
  return add_plot(panel, ctrl, std::move(p));
}

int plot_line(int panel, int ctrl, double x1, double y1, double x2, double y2, int color) {
  // The line is stored as two samples per axis, which lets axis_span handle it like any other x
  // and y data.
  Plot p;
  p.kind = PlotKind::kLine;
  p.x = Samples({x1, x2});
  p.y = Samples({y1, y2});
  p.color = color;
  return add_plot(panel, ctrl, std::move(p));
}

int plot_rect(int panel, int ctrl, double x1, double y1, double x2, double y2, int color, int fill_color) {
  // The two corners may come in either order as far as the span goes, since it takes minimum and
  // maximum.
  Plot p;
  p.kind = PlotKind::kRect;
  p.x = Samples({x1, x2});
  p.y = Samples({y1, y2});
  p.color = color;
  p.fill_color = fill_color;
  return add_plot(panel, ctrl, std::move(p));
}

int plot_polygon(int panel, int ctrl, const std::vector<double>& x, const std::vector<double>& y,
                 int color, int fill_color) {
  if (x.size() < 2 || x.size() != y.size()) return kErrBadArgument;
  Plot p;
  p.kind = PlotKind::kPolygon;
  p.x = Samples(x);
  p.y = Samples(y);
  p.color = color;
  p.fill_color = fill_color;
  return add_plot(panel, ctrl, std::move(p));
}

int plot_polygon(int panel, int ctrl, std::span<const float> x, SampleSpan y, int color, int fill_color) {
  if (x.size() < 2 || x.size() != y.size()) return kErrBadArgument;
  return make_plot(panel, ctrl, [&](Plot& p) {
    p.kind = PlotKind::kPolygon;
    p.color = color;
    p.fill_color = fill_color;
    // If x is copied but y finds no memory, the result is false and the half-filled plot is
    // dropped.
    return p.x.assign(x) && p.y.assign(y);
  });
}

int plot_text(int panel, int ctrl, double x, double y, std::string_view text, int color) {
  // Text drawn this way has a transparent background.
  return plot_text(panel, ctrl, x, y, text, "", color, kColorTransparent);
}

int plot_text(int panel, int ctrl, double x, double y, std::string_view text, std::string_view font,
              int color, int bg_color) {
  Plot p;
  p.kind = PlotKind::kText;
  p.x = Samples({x});
  p.y = Samples({y});
  p.text = std::string(text);
  p.font = std::string(font);
  p.color = color;
  p.text_bg_color = bg_color;
  return add_plot(panel, ctrl, std::move(p));
}

int plot_intensity(int panel, int ctrl, const std::vector<double>& z, int columns, int rows, double x0,
                   double dx, double y0, double dy, const std::vector<ColorStep>& color_map) {
  if (!image_size(z.size(), columns, rows)) return kErrBadArgument;
  if (!valid_color_map(color_map)) return kErrBadArgument;
  Plot p;
  p.kind = PlotKind::kIntensity;
  p.z = Samples(z);
  p.columns = columns;
  p.rows = rows;
  p.x0 = x0;
  p.dx = dx;
  p.y0 = y0;
  p.dy = dy;
  // Only the map is set; the other members of the colour scheme keep their defaults, and
  // intensity_color does not use color_above for this kind.
  p.colors.map = color_map;
  return add_plot(panel, ctrl, std::move(p));
}

int plot_intensity(int panel, int ctrl, SampleSpan z, int columns, int rows, const ColorScheme& colors) {
  // Gain 1 and offset 0 put the cell centres on the column and row numbers: 4 columns span x from
  // 0 to 3.
  return plot_scaled_intensity(panel, ctrl, z, columns, rows, 1, 0, 1, 0, colors);
}

int plot_scaled_intensity(int panel, int ctrl, SampleSpan z, int columns, int rows, double x_gain,
                          double x_offset, double y_gain, double y_offset, const ColorScheme& colors) {
  if (!image_size(z.size(), columns, rows) || !valid_color_map(colors.map)) return kErrBadArgument;
  // A zero gain would lay the columns or rows on top of each other; a negative one is accepted and
  // mirrors the image.
  if (!finite({x_gain, x_offset, y_gain, y_offset}) || x_gain == 0 || y_gain == 0) return kErrBadArgument;
  return make_plot(panel, ctrl, [&](Plot& p) {
    p.kind = PlotKind::kScaledIntensity;
    p.columns = columns;
    p.rows = rows;
    // The offset is the centre of the first cell, not its edge, and the gain is the distance
    // between centres.
    p.x0 = x_offset;
    p.dx = x_gain;
    p.y0 = y_offset;
    p.dy = y_gain;
    // make_plot catches a shortage of memory only while appending, so one raised by copying the
    // colour map must be turned into false here for the plot to be removed.
    try {
      p.colors = colors;
    } catch (const std::bad_alloc&) {
      return false;
    }
    return p.z.assign(z);
  });
}

int fail_next_plot(int panel, int ctrl, int code) {
  int err = 0;
  GraphData* g = detail::find_graph(panel, ctrl, &err);
  if (g == nullptr) return err;
  // A code of 0 or more disarms the seam, because a positive value could be taken for a plot
  // handle.
  g->fail_next_plot = code < 0 ? code : 0;
  return kOk;
}

// ---------------------------------------------------------------------------------------------
// Plots held.

int delete_graph_plot(int panel, int ctrl, int plot, int draw_mode) {
  if (draw_mode != kDrawDelayed && draw_mode != kDrawImmediate) return kErrBadArgument;
  int err = 0;
  GraphData* g = detail::find_graph(panel, ctrl, &err);
  if (g == nullptr) return err;
  // -1 stands for all plots and succeeds on a graph that has none, while an unknown single handle
  // is an error.
  if (plot == -1) {
    g->plots.clear();
    g->spans.clear();
  } else if (g->plots.erase(plot) == 0) {
    return kErrBadPlot;
  } else {
    // Spans are kept by plot handle beside the plots, so both entries must go together.
    g->spans.erase(plot);
  }
  // Cursors on a plot that went are on none; they stay where they are.
  for (GraphCursor& c : g->cursors)
    if (plot == -1 || c.attached_plot == plot) c.attached_plot = c.attached_index = -1;
  detail::graph_changed(panel, ctrl, g, draw_mode == kDrawImmediate);
  return kOk;
}

int get_graph_plots(int panel, int ctrl, std::vector<int>* plots) {
  if (plots == nullptr) return kErrBadArgument;
  int err = 0;
  const GraphData* g = detail::find_graph(panel, ctrl, &err);
  if (g == nullptr) return err;
  // The caller's old contents are replaced, but only once the graph has been found; on an error
  // the list is left alone.
  plots->clear();
  for (const auto& [h, p] : g->plots) plots->push_back(h);
  return kOk;
}

// Copies the plot with its samples, so the result stays valid after the plot is deleted. For large
// data visit_graph_plots avoids the copy.
int get_plot(int panel, int ctrl, int plot, Plot* out) {
  if (out == nullptr) return kErrBadArgument;
  int err = 0;
  const GraphData* g = detail::find_graph(panel, ctrl, &err);
  if (g == nullptr) return err;
  const auto it = g->plots.find(plot);
  if (it == g->plots.end()) return kErrBadPlot;
  *out = it->second;
  return kOk;
}

int visit_graph_plots(int panel, int ctrl, const std::function<void(int plot, const Plot&)>& fn) {
  if (!fn) return kErrBadArgument;
  int err = 0;
  const GraphData* g = detail::find_graph(panel, ctrl, &err);
  if (g == nullptr) return err;
  // fn gets a reference into the graph while the loop is still walking it, so it must not add or
  // delete plots, and must copy what it wants to keep.
  for (const auto& [h, p] : g->plots) fn(h, p);
  return kOk;
}

int set_plot_color(int panel, int ctrl, int plot, int color) {
  int err = 0;
  GraphData* g = detail::find_graph(panel, ctrl, &err);
  if (g == nullptr) return err;
  const auto it = g->plots.find(plot);
  if (it == g->plots.end()) return kErrBadPlot;
  // A colour has no effect on the axis spans, so g->spans needs no update here.
  it->second.color = color;
  detail::graph_changed(panel, ctrl, g);
  return kOk;
}

// ---------------------------------------------------------------------------------------------
// Annotations.

int add_annotation(int panel, int ctrl, const Annotation& a) {
  int err = 0;
  GraphData* g = detail::find_graph(panel, ctrl, &err);
  if (g == nullptr) return err;
  g->annotations.push_back(a);
  detail::graph_changed(panel, ctrl, g);
  // The new count is also the 1-based index of the annotation just added, in the form
  // delete_annotation takes.
  return static_cast<int>(g->annotations.size());
}

int delete_annotation(int panel, int ctrl, int index) {
  int err = 0;
  GraphData* g = detail::find_graph(panel, ctrl, &err);
  if (g == nullptr) return err;
  // -1 clears the list. Removing one shifts the later ones down, so after deleting 2 of 3 the
  // former 3 answers to 2; indexes a caller has stored must be adjusted.
  if (index == -1) g->annotations.clear();
  else if (index < 1 || index > static_cast<int>(g->annotations.size())) return kErrIndexRange;
  else g->annotations.erase(g->annotations.begin() + (index - 1));
  detail::graph_changed(panel, ctrl, g);
  return kOk;
}

int get_annotations(int panel, int ctrl, std::vector<Annotation>* out) {
  if (out == nullptr) return kErrBadArgument;
  int err = 0;
  const GraphData* g = detail::find_graph(panel, ctrl, &err);
  if (g == nullptr) return err;
  *out = g->annotations;
  return kOk;
}

}  // namespace plat::ui
