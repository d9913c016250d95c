// Drawing a 3D trace into the UI model beside bounds that do only the unavoidable work:
// - a 1024 x 1024 intensity image from its accumulator (display_intensity_plot) beside
//   allocating an array and copying the shown counts into it;
// - a stack of 128 curves of 4096 points, compressed 64-fold to 8192 drawn points, each curve
//   replaced by its polygon (plot_3d_curve), beside one pass over the 128 x 4096 counts that
//   writes the compressed polygon points into 128 freshly allocated arrays of the model's plot
//   types (float X, 32-bit Y).
// The counters give counts per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>
#include <vector>

#include "app/datadisplay/color_scale.h"
#include "app/display/curve_stack.h"
#include "app/display/graph_windows.h"
#include "app/display/image_accumulators.h"
#include "app/display/intensity_plots.h"
#include "app/display/trace3d.h"
#include "platform/ui/graph.h"
#include "platform/ui/ui.h"

namespace {

using namespace tpxm;
namespace ui = plat::ui;

constexpr uint32_t kImage = 1024;
constexpr uint32_t kCurves = 128, kPoints = 4096, kCompression = 64;

struct Setup {
  int panel = 0, graph = 0;
  Setup() {
    panel = ui::new_panel(0, "bench", 0, 0, 800, 600);
    graph = ui::new_ctrl(panel, ui::ControlType::kGraph, "", 0, 0);
    (void)ui::set_graph_refresh(panel, graph, false);
    graph_window& g = grdata[kMainGraph];
    g.trace3d = &trace3d_records[0];
    g.style3d = &GRpar[0].style3d;
    g.scale = &GRpar[0].disp2;
    g.colours = 4;
    g.x_step = g.y_step = 1;
    active_gr = &g;
    ColorMap[0][0] = {0, 0, 0x000000};
    ColorMap[0][1] = {60000, 0, 0xFFFFFF};
    ColorMap[0][2] = {1000, 0, 0xFF0000};
    ColorMap[0][3] = {20000, 0, 0x00FF00};
  }
  static trace3d& trace() { return trace3d_records[0]; }
  // The trace shows `rows` rows of `points` points whole; the accumulator holds a pattern.
  static void show(uint32_t rows, uint32_t points, int32_t compression) {
    trace3d& t = trace();
    t.points = points;
    t.total_curves = t.curve_count = rows;
    t.first_curve = 0;
    t.last_curve = rows - 1;
    t.first_point = 0;
    t.last_point = static_cast<uint16_t>(points - 1);
    t.compression = compression;
    t.combos = 1;
    t.min_count = 0;
    t.max_count = 65535;
    t.y_scale = 1;
    t.x_step = 1;
    t.y_step = 1;
    if (!size_accumulator(window_slot(0), uint64_t{rows} * points)) std::abort();
    for (size_t i = 0; i < zArr[0].size(); ++i) zArr[0][i] = static_cast<uint32_t>((i * 2654435761u) >> 16);
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void BM_IntensityImage(benchmark::State& state) {
  Setup& s = setup();
  Setup::show(kImage, kImage, 1);
  display_intensity_plot(&grdata[kMainGraph], s.panel, s.graph);
  if (intensityPlotHandle[0] <= 0) std::abort();
  for (auto _ : state) {
    display_intensity_plot(&grdata[kMainGraph], s.panel, s.graph);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kImage} * kImage);
}

void BM_BoundImageCopy(benchmark::State& state) {
  Setup::show(kImage, kImage, 1);
  const trace3d& t = Setup::trace();
  for (auto _ : state) {
    std::vector<uint32_t> z(size_t{kImage} * kImage);
    for (uint32_t r = 0; r < t.curve_count; ++r) {
      const uint32_t* row = zArr[0].data() + size_t{t.first_curve + r} * t.points + t.first_point;
      std::copy_n(row, kImage, z.begin() + static_cast<std::ptrdiff_t>(size_t{r} * kImage));
    }
    benchmark::DoNotOptimize(z.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kImage} * kImage);
}

void BM_CurveStack(benchmark::State& state) {
  Setup& s = setup();
  Setup::show(kCurves, kPoints, kCompression);
  const auto draw = [&s] {
    (void)ui::delete_graph_plot(s.panel, s.graph, -1, ui::kDrawDelayed);
    Plot3DHandle[0].fill(0);
    for (int32_t c = kCurves - 1; c >= 0; --c)
      plot_3d_curve(c, s.panel, s.graph, grdata[kMainGraph],
                    std::span<const uint32_t>(zArr[0]).subspan(size_t(c) * kPoints, kPoints));
  };
  draw();
  std::vector<int> plots;
  (void)ui::get_graph_plots(s.panel, s.graph, &plots);
  if (plots.size() != kCurves) std::abort();
  for (auto _ : state) {
    draw();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kCurves} * kPoints);
}

void BM_BoundCurvePoints(benchmark::State& state) {
  Setup::show(kCurves, kPoints, kCompression);
  constexpr uint32_t kDrawn = kPoints / kCompression;
  for (auto _ : state) {
    for (uint32_t c = 0; c < kCurves; ++c) {
      std::vector<float> x(kDrawn + 2);
      std::vector<uint32_t> y(kDrawn + 2);
      const uint32_t* counts = zArr[0].data() + size_t{c} * kPoints;
      for (uint32_t k = 0; k < kDrawn; ++k) {
        uint64_t sum = 0;
        for (uint32_t i = 0; i < kCompression; ++i) sum += counts[k * kCompression + i];
        x[k + 1] = static_cast<float>(c * 0.1 + k);
        y[k + 1] = static_cast<uint32_t>(c * 100 + sum / kCompression);
      }
      x[0] = x[1];
      x[kDrawn + 1] = x[kDrawn];
      y[0] = y[kDrawn + 1] = c * 100;
      benchmark::DoNotOptimize(x.data());
      benchmark::DoNotOptimize(y.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kCurves} * kPoints);
}

BENCHMARK(BM_BoundImageCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntensityImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoundCurvePoints)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurveStack)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
