// Plotting one 2D trace into a graph: a filled polygon over the base line, or a waveform.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "app/analysis/decay_trace_data.h"
#include "app/analysis/histogram_par.h"
#include "app/datadisplay/display_mode.h"
#include "app/datadisplay/mom_buffers.h"
#include "app/display/display_attributes.h"
#include "app/display/graph_windows.h"
#include "app/display/intensity_plots.h"
#include "app/display/traces.h"
#include "app/measure/meas_codes.h"
#include "app/measure/measure_state.h"
#include "app/params/setter_cases_front_end.h"
#include "app/params/system_setter.h"
#include "app/shell/error_report.h"
#include "platform/ui/ui.h"

namespace tpxm {

namespace {

namespace ui = plat::ui;

constexpr int kFilledStyle = 3;      // trace style of a filled area
constexpr double kLogZero = 1e-06;   // where a zero count lies on a log scale

template <class T>
std::vector<double> log_values(std::span<const T> v) {
  std::vector<double> out(v.size());
  for (size_t i = 0; i < v.size(); ++i) out[i] = v[i] == 0 ? kLogZero : static_cast<double>(v[i]);
  return out;
}

// Counts of the curve as the plot takes them: the typed data, or doubles on a log scale.
template <class T>
int plot_counts(std::span<const T> v, bool log, auto&& plot) {
  if (!log) return plot(ui::SampleSpan(v));
  const std::vector<double> d = log_values(v);
  return plot(ui::SampleSpan(std::span<const double>(d)));
}

// While a measurement runs the photon analysis may be counting into the curve: its counts are
// taken with relaxed atomic loads into a copy that the plot takes.
bool measurement_runs() { return system_status != STAT_IDLE && system_status != STAT_STOP; }

template <class T>
std::vector<T> loaded_counts(const T* data, int n, int ends, T base) {
  std::vector<T> v(static_cast<size_t>(n) + 2 * static_cast<size_t>(ends), base);
  for (int i = 0; i < n; ++i)
    v[static_cast<size_t>(i + ends)] = std::atomic_ref<const T>(data[i]).load(std::memory_order_relaxed);
  return v;
}

int plot_polygon(trace_2d& t, int panel, int ctrl, int n, double first_x, double step, bool log) {
  std::vector<float> x(static_cast<size_t>(n) + 2);
  for (int i = 0; i < n; ++i) x[static_cast<size_t>(i) + 1] = static_cast<float>(first_x + step * i);
  x[0] = x[1];
  x[static_cast<size_t>(n) + 1] = x[static_cast<size_t>(n)];
  auto plot = [&](ui::SampleSpan y) { return ui::plot_polygon(panel, ctrl, x, y, t.colour, t.colour); };
  if (measurement_runs()) {
    if (ulong_2Ddisp != 0) {
      const std::vector<uint32_t> v = loaded_counts<uint32_t>(t.data32, n, 1, offset_value);
      return plot_counts(std::span<const uint32_t>(v), log, plot);
    }
    const std::vector<uint16_t> v = loaded_counts<uint16_t>(t.data16, n, 1, offset_value);
    return plot_counts(std::span<const uint16_t>(v), log, plot);
  }
  // Both ends lie on the base line; the count they cover is put back after the plot took its
  // copy, so the curve keeps every point.
  if (ulong_2Ddisp != 0) {
    const uint32_t kept = t.poly32[n + 1];
    t.poly32[0] = t.poly32[n + 1] = offset_value;
    const int h = plot_counts(std::span<const uint32_t>(t.poly32, static_cast<size_t>(n) + 2), log, plot);
    t.poly32[n + 1] = kept;
    return h;
  }
  const uint16_t kept = t.poly16[n + 1];
  t.poly16[0] = t.poly16[n + 1] = offset_value;
  const int h = plot_counts(std::span<const uint16_t>(t.poly16, static_cast<size_t>(n) + 2), log, plot);
  t.poly16[n + 1] = kept;
  return h;
}

int plot_waveform(const trace_2d& t, int panel, int ctrl, int n, double first_x, double step, bool log,
                  const display_attributes& da) {
  ui::WaveformStyle style;
  style.plot_style = da.trace_style;
  style.point_style = da.point_style;
  style.line_style = ui::kLineSolid;
  style.point_freq = std::max<int>(da.point_freq, 1);
  style.color = t.colour;
  auto plot = [&](ui::SampleSpan y) { return ui::plot_waveform(panel, ctrl, y, 1.0, 0.0, first_x, step, style); };
  if (measurement_runs()) {
    if (ulong_2Ddisp != 0) {
      const std::vector<uint32_t> v = loaded_counts<uint32_t>(t.data32, n, 0, 0);
      return plot_counts(std::span<const uint32_t>(v), log, plot);
    }
    const std::vector<uint16_t> v = loaded_counts<uint16_t>(t.data16, n, 0, 0);
    return plot_counts(std::span<const uint16_t>(v), log, plot);
  }
  if (ulong_2Ddisp != 0) return plot_counts(std::span<const uint32_t>(t.data32, static_cast<size_t>(n)), log, plot);
  return plot_counts(std::span<const uint16_t>(t.data16, static_cast<size_t>(n)), log, plot);
}

// The graph lost every plot: no record keeps a handle of it.
void forget_graph_plots(int panel, int ctrl) {
  for (trace_2d& r : traces)
    if (r.plot_panel == panel && r.plot_ctrl == ctrl) r.plot = r.plotted = 0;
  const size_t slot = active_gr->wnd_no.index();
  intensityPlotHandle[slot] = 0;
  Plot3DHandle[slot].fill(0);
}

bool measuring() { return measure_in_progress != 0; }

}  // namespace

void display_2D_trace(int row, trace_2d* t, int panel, int ctrl) {
  if (t == nullptr || active_gr == nullptr) return;
  if (t->valid != 0) {
    if (section != 0) t->valid = 0;
  } else {
    if (fifo_type != 0 && fifo_image_mode == 0) {
      if (fifo_mode != 0 && (HSTpar[0].enable & 1) == 0) return;
      if (!measuring() || fifo_mode == 0) prepare_decay_trace_data(t);
      if (t->valid == 0 && !measuring()) return;
    } else if (moments_mode != 0 && (MOMpar[0].flags & 1) == 0) {
      return;
    }
    if (section == 0) (void)get_trace_data(row, t);
  }
  if (t->plot >= 1) return;
  const display_attributes& da = disp_attr[static_cast<size_t>(std::clamp(zoomlevel, 0, kZoomLevels - 1))];
  const int n = std::min(active_gr->disp_points, t->buf_points);
  const bool wide = ulong_2Ddisp != 0;
  if (n < 1 || (wide ? t->poly32 == nullptr || t->data32 == nullptr : t->poly16 == nullptr || t->data16 == nullptr)) return;
  const bool log = active_gr->scale != nullptr && active_gr->scale->log_y != 0;
  const double first_x = active_gr->x_disp_first;
  const double step = da.x_per_point;
  const int h = da.trace_style == kFilledStyle ? plot_polygon(*t, panel, ctrl, n, first_x, step, log)
                                               : plot_waveform(*t, panel, ctrl, n, first_x, step, log, da);
  t->plot_panel = panel;
  t->plot_ctrl = ctrl;
  if (h < 0) {
    (void)ui::delete_graph_plot(panel, ctrl, -1, ui::kDrawDelayed);
    forget_graph_plots(panel, ctrl);
    (void)error("DISP_CURVE");
    return;
  }
  t->plot = h;
  t->plotted = 1;
}

}  // namespace tpxm
