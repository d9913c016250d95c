// The intensity image of a 3D trace: the shown part of its accumulator, or the page buffer's
// counts of a whole-frame image of one time channel, drawn as a scaled intensity image in the
// trace's colours.
#include <algorithm>
#include <atomic>
#include <span>
#include <vector>

#include "app/display/data3d_internal.h"
#include "app/display/image_accumulators.h"
#include "app/display/intensity_plots.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/page_memory.h"
#include "app/params/setter_cases_fifo.h"
#include "app/shell/error_report.h"
#include "common/alloc.h"
#include "platform/ui/graph.h"

namespace tpxm {

namespace {

namespace ui = plat::ui;

// Replaces the trace's image by `z`, `columns` by `rows` cells, with the window's gains and
// offsets and its colours. A refused plot clears the graph and the trace's handles.
void plot_image(const trace3d& t, const graph_window& w, int panel, int graph, ui::SampleSpan z,
                uint32_t columns, uint32_t rows) {
  int& handle = intensityPlotHandle[t.trace_no.index()];
  if (handle > 0) (void)ui::delete_graph_plot(panel, graph, handle, ui::kDrawDelayed);
  handle = 0;
  const int n = std::clamp(w.colours, 2, kColorMapEntries);
  MakeIntensColorMap(t.trace_no, n);
  ui::ColorScheme colors;
  colors.map.assign(intens_color_map.begin(), intens_color_map.begin() + n);
  const style3d_par* s = w.style3d;
  colors.color_above = s != nullptr ? s->hi_color : 0;
  colors.interpolate_colors = s != nullptr && (s->interp & 1) != 0;
  colors.interpolate_pixels = s != nullptr && (s->interp & 2) != 0;
  const int h = ui::plot_scaled_intensity(panel, graph, z, static_cast<int>(columns), static_cast<int>(rows),
                                          w.x_step, w.x_step * t.first_point + w.x_mult * w.x_first,
                                          w.y_step, w.y_step * t.first_curve + w.y_first, colors);
  if (h < 0) {
    (void)ui::delete_graph_plot(panel, graph, -1);
    Plot3DHandle[t.trace_no.index()].fill(0);
    (void)error("E_DISP_CURVE");
    return;
  }
  handle = h;
}

}  // namespace

void shown_accumulator(const trace3d& t, uint32_t columns, uint32_t rows, std::vector<uint32_t>& z) {
  std::vector<uint32_t>& acc = zArr[t.trace_no.index()];
  const uint64_t shown_w = uint64_t{t.last_point} - t.first_point + 1;
  const uint32_t w = static_cast<uint32_t>(std::min<uint64_t>(shown_w, columns));
  const uint32_t h = std::min(t.curve_count, rows);
  for (uint32_t r = 0; r < h; ++r) {
    const uint64_t at = (uint64_t{t.first_curve} + r) * t.points + t.first_point;
    if (at >= acc.size()) break;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(w, acc.size() - at));
    // the photon analysis may count into the accumulator meanwhile
    uint32_t* row = acc.data() + at;
    uint32_t* out = z.data() + size_t{r} * columns;
    for (size_t i = 0; i < n; ++i) out[i] = std::atomic_ref<uint32_t>(row[i]).load(std::memory_order_relaxed);
  }
}

int64_t direct_image_block(const trace3d& t, const graph_window& w, int64_t base) {
  if (w.module < 0 || w.module >= kModuleSlots) return -1;
  int64_t first = base;
  if (max_frame >= 2) {
    const std::vector<int32_t> xs = data3d::routing_x(t.win_a, evt_module != 0);
    if (xs.empty()) return -1;
    first += int64_t{max_curve} * (xs.front() + int64_t{t.win_b.first} * max_ncx);
  }
  const int64_t width = data3d::count_width(false);
  const int64_t shown = (int64_t{t.last_point} - t.first_point + 1) * t.curve_count;
  const int64_t size = static_cast<int64_t>(tpx_buf[static_cast<size_t>(w.module)].size()) / width;
  const int64_t at = first * block_length;
  if (first < 0 || shown <= 0 || at > size || shown > size - at) return -1;
  return first;
}

uint32_t direct_image_count(const graph_window& w, int64_t block, int64_t i) {
  const int width = data3d::count_width(false);
  return data3d::count_at(tpx_buf[static_cast<size_t>(w.module)].data() + block * block_length * width,
                          width, static_cast<size_t>(i));
}

void plot_direct_image(const trace3d& t, const graph_window& w, int panel, int graph, int64_t block) {
  const uint32_t columns = uint32_t{t.last_point} - t.first_point + 1;
  std::vector<uint16_t> z;
  if (!qd::try_resize(z, size_t{columns} * t.curve_count, "direct_image")) return;
  for (size_t i = 0; i < z.size(); ++i)
    z[i] = static_cast<uint16_t>(direct_image_count(w, block, static_cast<int64_t>(i)));
  plot_image(t, w, panel, graph, ui::SampleSpan(std::span<const uint16_t>(z)), columns, t.curve_count);
}

void display_intensity_plot(graph_window* window, int panel, int graph) {
  if (window == nullptr || window->trace3d == nullptr) return;
  const graph_window& w = *window;
  const trace3d& t = *w.trace3d;
  if (t.last_point < t.first_point || t.curve_count == 0) return;
  if (w.direct_image != 0) {
    const int64_t bank = w.bank < max_bank ? w.bank : 0;
    const int64_t base = bank * blocks_per_bank + int64_t{blocks_per_page} * (w.disp_page - 1);
    const int64_t block = direct_image_block(t, w, base);
    if (block >= 0) plot_direct_image(t, w, panel, graph, block);
    return;
  }
  // Whole rows of two or more points, two or more of them, are plotted straight from the
  // accumulator, which the plot copies, while no measurement counts into it.
  const uint32_t shown_w = uint32_t{t.last_point} - t.first_point + 1;
  const std::vector<uint32_t>& acc = zArr[t.trace_no.index()];
  const uint64_t first = uint64_t{t.first_curve} * t.points;
  if (measure_in_progress == 0 && t.first_point == 0 && shown_w == t.points && shown_w >= 2 && t.curve_count >= 2 &&
      first + uint64_t{t.curve_count} * t.points <= acc.size()) {
    const std::span<const uint32_t> rows(acc.data() + first, size_t{t.curve_count} * t.points);
    plot_image(t, w, panel, graph, ui::SampleSpan(rows), shown_w, t.curve_count);
    return;
  }
  // a single shown curve or point is padded with zeros to 2 x 2 in the plotted copy
  const uint32_t columns = std::max<uint32_t>(uint32_t{t.last_point} - t.first_point + 1, 2);
  const uint32_t rows = std::max<uint32_t>(t.curve_count, 2);
  std::vector<uint32_t> z;
  if (!qd::try_resize(z, size_t{columns} * rows, "intensity_image")) return;
  shown_accumulator(t, columns, rows, z);
  plot_image(t, w, panel, graph, ui::SampleSpan(std::span<const uint32_t>(z)), columns, rows);
}

}  // namespace tpxm
