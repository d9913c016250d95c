// Plotting eight shown 16-bit decay traces of 65,536 points as filled polygons
// (display_2D_trace, trace style 3) beside the bound: for each trace the polygon's X values
// filled and its points copied into freshly allocated arrays, which is what a plot that keeps
// its own copy must do. Both delete what they made before the next round. The counters give
// points per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "app/display/display_attributes.h"
#include "app/display/graph_windows.h"
#include "app/display/traces.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/state_machine.h"
#include "platform/ui/ui.h"

namespace {

using namespace tpxm;
namespace ui = plat::ui;

constexpr int kPoints = 1 << 16;

struct Setup {
  int panel = 0, graph = 0;
  Setup() {
    block_length = kPoints;
    no_of_active_traces = kTracesPerKind;
    if (init_trace_table() != 0) std::abort();
    for (int i = 0; i < kTracesPerKind; ++i) {
      trace_2d& t = traces[size_t(i)];
      for (int k = 0; k < kPoints; ++k) t.data16[k] = static_cast<uint16_t>((k * 37 + i) & 0xFFFF);
      t.valid = 1;
    }
    graph_window& w = grdata[kMainGraph];
    w.disp_points = w.points = kPoints;
    w.x_disp_first = 0.0;
    w.scale = &GRpar[0].disp1;
    disp_attr[0].trace_style = 3;
    disp_attr[0].x_per_point = 0.25;
    ulong_2Ddisp = 0;
    panel = ui::new_panel(0, "bench", 0, 0, 600, 800);
    graph = ui::new_ctrl(panel, ui::ControlType::kGraph, "g", 0, 0);
    if (panel <= 0 || graph <= 0) std::abort();
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void BM_plot_polygons(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    for (int i = 0; i < kTracesPerKind; ++i) {
      trace_2d& t = traces[size_t(i)];
      display_2D_trace(i, &t, s.panel, s.graph);
      if (t.plot <= 0) std::abort();
    }
    (void)ui::delete_graph_plot(s.panel, s.graph, -1, ui::kDrawDelayed);
    for (int i = 0; i < kTracesPerKind; ++i) traces[size_t(i)].plot = 0;
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kPoints} * kTracesPerKind);
}

void BM_bound_fill_and_copy(benchmark::State& state) {
  (void)setup();
  const double first = grdata[kMainGraph].x_disp_first, step = disp_attr[0].x_per_point;
  for (auto _ : state) {
    std::vector<std::vector<float>> xs;
    std::vector<std::vector<uint16_t>> ys;
    for (int i = 0; i < kTracesPerKind; ++i) {
      const trace_2d& t = traces[size_t(i)];
      std::vector<float> x(kPoints + 2);
      for (int k = 0; k < kPoints; ++k) x[size_t(k) + 1] = static_cast<float>(first + step * k);
      x[0] = x[1];
      x[kPoints + 1] = x[kPoints];
      xs.push_back(std::move(x));
      ys.emplace_back(t.poly16, t.poly16 + kPoints + 2);
    }
    benchmark::DoNotOptimize(xs.data());
    benchmark::DoNotOptimize(ys.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kPoints} * kTracesPerKind);
}

BENCHMARK(BM_plot_polygons)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_bound_fill_and_copy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
