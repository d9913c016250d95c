// Repainting a graph of a million points through the view against a plain pass over the same
// points: the min/max decimation keeps a repaint to a few passes over the data.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "platform/ui/qt/qt_view.h"
#include "platform/ui/ui.h"

namespace {

namespace ui = plat::ui;

constexpr size_t kPoints = 1000000;
constexpr int kPlotColor = 0xFF0000;
const QRect kRect(0, 0, 800, 600);

struct Fixture {
  int panel = 0, graph = 0;
  std::vector<double> y;
};

// A decay curve with noise, made once from a fixed seed.
Fixture& fixture() {
  static Fixture f = [] {
    Fixture f;
    f.y.resize(kPoints);
    std::mt19937 gen(7);
    std::normal_distribution<double> noise(0.0, 20.0);
    for (size_t i = 0; i < kPoints; ++i) f.y[i] = 1000.0 * std::exp(-static_cast<double>(i) / 2e5) + noise(gen);
    f.panel = ui::new_panel(0, "Bench", 0, 0, kRect.height(), kRect.width());
    f.graph = ui::new_ctrl(f.panel, ui::ControlType::kGraph, "", 0, 0);
    if (ui::plot_waveform(f.panel, f.graph, f.y, 0, 1e-3, kPlotColor) <= 0) std::abort();
    return f;
  }();
  return f;
}

void paint(QImage* img) {
  QPainter p(img);
  plat::ui::qt::paint_graph(&p, kRect, fixture().panel, fixture().graph);
}

// The repaint must draw the curve in every column of the plot area, or a fast wrong path wins.
void check_once() {
  static const bool ok = [] {
    QImage img(kRect.size(), QImage::Format_RGB32);
    paint(&img);
    const QRect area = plat::ui::qt::graph_plot_area(kRect);
    for (int x = area.left(); x <= area.right(); ++x) {
      bool found = false;
      for (int y = area.top(); y <= area.bottom() && !found; ++y) found = (img.pixel(x, y) & 0xFFFFFF) == 0xFF0000u;
      if (!found) return false;
    }
    return true;
  }();
  if (!ok) {
    std::fprintf(stderr, "graph repaint misses columns\n");
    std::abort();
  }
}

void BM_plain_pass_points(benchmark::State& state) {
  const std::vector<double>& y = fixture().y;
  for (auto _ : state) {
    double sum = 0;
    for (const double v : y) sum += v;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPoints));
}
BENCHMARK(BM_plain_pass_points);

void BM_graph_repaint_autoscale(benchmark::State& state) {
  check_once();
  QImage img(kRect.size(), QImage::Format_RGB32);
  for (auto _ : state) {
    paint(&img);
    benchmark::DoNotOptimize(img.constBits());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPoints));
}
BENCHMARK(BM_graph_repaint_autoscale);

void BM_graph_repaint_fixed_axes(benchmark::State& state) {
  check_once();
  ui::AxisSettings y{-100, 1100, false, false, ""};
  ui::AxisSettings x{0, 1000, false, false, ""};
  (void)ui::set_axis(fixture().panel, fixture().graph, ui::kAxisLeftY, y);
  (void)ui::set_axis(fixture().panel, fixture().graph, ui::kAxisX, x);
  QImage img(kRect.size(), QImage::Format_RGB32);
  for (auto _ : state) {
    paint(&img);
    benchmark::DoNotOptimize(img.constBits());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPoints));
  y.autoscale = x.autoscale = true;
  (void)ui::set_axis(fixture().panel, fixture().graph, ui::kAxisLeftY, y);
  (void)ui::set_axis(fixture().panel, fixture().graph, ui::kAxisX, x);
}
BENCHMARK(BM_graph_repaint_fixed_axes);

}  // namespace

int main(int argc, char** argv) {
  // Painting needs a Qt application; without a display the offscreen platform serves.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int qt_argc = 1;
  QApplication app(qt_argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
