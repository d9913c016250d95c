// The curves of the curve stack.
#include "app/display/curve_stack.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/display/intensity_plots.h"
#include "app/display/trace3d.h"
#include "app/shell/error_report.h"
#include "platform/ui/graph.h"

namespace tpxm {

namespace {

namespace ui = plat::ui;

// The drawn value of drawn point k from the counts: with compression the mean of the group
// from `ch` (which moves past it), or its first count when the mean differs from that by more
// than a tenth, so that a sharp rise is not flattened.
double drawn_value(const trace3d& t, std::span<const uint32_t> data, int32_t k, int32_t& ch) {
  const int32_t comp = std::max<int32_t>(t.compression, 1);
  if (comp < 2) return data[static_cast<size_t>(k)];
  if (ch > t.last_point) return data[t.last_point];
  const double first = data[static_cast<size_t>(ch)];
  // a whole-number sum: exact, and free of the chain of dependent floating-point additions
  const int32_t end = std::min<int32_t>(ch + comp, int32_t{t.last_point} + 1);
  const uint32_t* from = data.data() + ch;
  const int32_t n = end - ch;
  uint64_t sum = 0;
  for (int32_t i = 0; i < n; ++i) sum += from[i];
  ch = end;
  const double mean = static_cast<double>(sum) / n;
  return std::fabs(mean - first) > first / 10.0 ? first : mean;
}

void plot_failed(int panel, int graph, WindowSlot trace) {
  (void)ui::delete_graph_plot(panel, graph, -1);
  Plot3DHandle[trace.index()].fill(0);
  (void)error("E_DISP_CURVE");
}

}  // namespace

void plot_3d_curve(int32_t curve, int panel, int graph, const graph_window& window,
                   std::span<const uint32_t> data) {
  if (window.trace3d == nullptr) return;
  const trace3d& t = *window.trace3d;
  if (t.last_point < t.first_point || data.size() <= t.last_point) return;
  int64_t slot = trace3d_yrev != 0 ? int64_t{t.last_curve} - curve + t.first_curve : curve;
  if (t.last_curve >= kCurvePlots) slot -= t.first_curve;
  if (slot < 0 || slot >= kCurvePlots) return;
  auto& handles = Plot3DHandle[t.trace_no.index()];
  handles[static_cast<size_t>(slot)] = 0;

  const double r = static_cast<double>(int64_t{curve} - t.first_curve);
  const double sx = t.x0 + r * t.x_offset * 10.0 / 602.0;
  const double sy = t.y0 + r * t.y_offset * 65535.0 / 273.0;
  const double low = t.min_count, top = t.max_count;
  const double log_floor = low > 0 ? low : 1.0;
  const double lmin = t.log_scale != 0 ? std::log10(log_floor) : 0.0;
  const int32_t comp = std::max<int32_t>(t.compression, 1);
  const int32_t k0 = t.first_point / comp, k1 = t.last_point / comp;
  const size_t n = static_cast<size_t>(k1 - k0) + 1;
  // one more vertex at each end closes the polygon along the baseline
  std::vector<float> x(n + 2);
  std::vector<uint32_t> y(n + 2);
  int32_t ch = t.first_point;
  for (int32_t k = k0; k <= k1; ++k) {
    const size_t i = static_cast<size_t>(k - k0) + 1;
    const double steps = k - k0;
    x[i] = static_cast<float>(sx + t.x_step * steps);
    double v = std::min(drawn_value(t, data, comp < 2 ? k : 0, ch), top);
    double h = 0;
    if (t.log_scale != 0) {
      v = std::max(v, log_floor);
      h = t.y_scale * (std::log10(v) - lmin);
    } else {
      if (v <= low) v = 0;
      h = t.y_scale * v;
    }
    y[i] = static_cast<uint32_t>(std::clamp(sy + t.y_step * steps + h, 0.0, 4294967295.0));
  }
  x[0] = x[1];
  y[0] = static_cast<uint32_t>(std::clamp(sy, 0.0, 4294967295.0));
  x[n + 1] = x[n];
  y[n + 1] = static_cast<uint32_t>(std::clamp(sy + t.y_step * (k1 - k0), 0.0, 4294967295.0));

  const display_attributes& attr = window.zoom_attr[static_cast<size_t>(std::clamp(window.zoom, 0, kZoomLevels - 1))];
  const int style = attr.trace_style;
  const int outline = style < 2 ? t.line_color : t.fill_color;
  const int handle = ui::plot_polygon(panel, graph, std::span<const float>(x), ui::SampleSpan(y), outline, t.fill_color);
  if (handle < 0) {
    plot_failed(panel, graph, t.trace_no);
    return;
  }
  handles[static_cast<size_t>(slot)] = handle;
  if (style != 1 && style != 2) return;
  ui::WaveformStyle points;
  points.plot_style = style;
  points.point_style = attr.point_style;
  points.line_style = ui::kLineSolid;
  points.point_freq = std::max<int>(attr.point_freq, 1);
  points.color = t.line_color;
  const std::span<const uint32_t> drawn(y.data() + 1, n);
  if (ui::plot_waveform(panel, graph, ui::SampleSpan(drawn), 1.0, 0.0, sx, t.x_step, points) < 0)
    plot_failed(panel, graph, t.trace_no);
}

}  // namespace tpxm
