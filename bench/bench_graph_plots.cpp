// Plotting into a graph of the model against the unavoidable work of the same call: taking one
// buffer of the same size and copying the caller's bytes into it. A plot keeps its data once, in
// its source type, and makes no pass over it; with the refresh off, a group of plots costs no
// more than their copies either.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "platform/ui/ui.h"

namespace {

namespace ui = plat::ui;

constexpr size_t kWavePoints = 1048576;
constexpr int kImageSide = 4096;
constexpr int kPolygons = 128;
constexpr size_t kPolygonPoints = 512;

struct Fixture {
  int panel = 0, graph = 0;
  std::vector<uint16_t> wave;
  std::vector<uint16_t> image;
  std::vector<float> poly_x;
  std::vector<std::vector<uint32_t>> poly_y;
  ui::ColorScheme scheme{{{0, 0x000080}, {1000, 0x00FF00}, {30000, 0xFF0000}}, 0xFFFFFF, true};
};

// The data, made once from a fixed seed, and a graph to plot into.
Fixture& fixture() {
  static Fixture f = [] {
    Fixture f;
    std::mt19937 gen(11);
    std::uniform_int_distribution<int> count(0, 65535);
    f.wave.resize(kWavePoints);
    for (auto& v : f.wave) v = static_cast<uint16_t>(count(gen));
    f.image.resize(static_cast<size_t>(kImageSide) * kImageSide);
    for (auto& v : f.image) v = static_cast<uint16_t>(count(gen));
    f.poly_x.resize(kPolygonPoints);
    for (size_t i = 0; i < kPolygonPoints; ++i) f.poly_x[i] = static_cast<float>(i) * 0.25f;
    f.poly_y.assign(kPolygons, std::vector<uint32_t>(kPolygonPoints));
    for (auto& y : f.poly_y)
      for (auto& v : y) v = static_cast<uint32_t>(count(gen));
    f.panel = ui::new_panel(0, "Bench", 0, 0, 600, 800);
    f.graph = ui::new_ctrl(f.panel, ui::ControlType::kGraph, "", 0, 0);
    return f;
  }();
  return f;
}

void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// Each plot call must keep exactly the caller's data, or a fast wrong path wins.
void check_once() {
  const bool ok = [] {
    Fixture& f = fixture();
    ui::Plot got;
    const int wave = ui::plot_waveform(f.panel, f.graph, f.wave, 1, 0, 0, 1, {});
    if (wave <= 0 || ui::get_plot(f.panel, f.graph, wave, &got) != 0 || got.y.type() != ui::SampleType::kU16 ||
        got.y.visit([&](auto s) { return !std::equal(s.begin(), s.end(), f.wave.begin(), f.wave.end()); }))
      return false;
    const int image = ui::plot_scaled_intensity(f.panel, f.graph, f.image, kImageSide, kImageSide, 1, 0, 1, 0, f.scheme);
    if (image <= 0 || ui::get_plot(f.panel, f.graph, image, &got) != 0 ||
        got.z.visit([&](auto s) { return !std::equal(s.begin(), s.end(), f.image.begin(), f.image.end()); }))
      return false;
    const int poly = ui::plot_polygon(f.panel, f.graph, f.poly_x, f.poly_y[3], 0, 0);
    if (poly <= 0 || ui::get_plot(f.panel, f.graph, poly, &got) != 0 || got.y.doubles().size() != kPolygonPoints ||
        got.y[7] != f.poly_y[3][7] || got.x[9] != f.poly_x[9])
      return false;
    return ui::delete_graph_plot(f.panel, f.graph, -1) == 0;
  }();
  if (!ok) fail("a plot does not keep the caller's data");
}

// The bound: one buffer of the data's size, the caller's bytes copied in, freed again.
template <class T>
void copy_bound(benchmark::State& state, const std::vector<T>& src) {
  for (auto _ : state) {
    std::vector<T> copy(src.begin(), src.end());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size() * sizeof(T)));
}

void BM_bound_copy_waveform_u16(benchmark::State& state) { copy_bound(state, fixture().wave); }
BENCHMARK(BM_bound_copy_waveform_u16);

void BM_plot_waveform_u16(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    const int h = ui::plot_waveform(f.panel, f.graph, f.wave, 1, 0, 0, 1, {});
    if (h <= 0 || ui::delete_graph_plot(f.panel, f.graph, h) != 0) fail("waveform plot failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.wave.size() * sizeof(uint16_t)));
}
BENCHMARK(BM_plot_waveform_u16);

void BM_bound_copy_image_u16(benchmark::State& state) { copy_bound(state, fixture().image); }
BENCHMARK(BM_bound_copy_image_u16);

void BM_plot_scaled_intensity_u16(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    const int h = ui::plot_scaled_intensity(f.panel, f.graph, f.image, kImageSide, kImageSide, 1, 0, 1, 0, f.scheme);
    if (h <= 0 || ui::delete_graph_plot(f.panel, f.graph, h) != 0) fail("image plot failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.image.size() * sizeof(uint16_t)));
}
BENCHMARK(BM_plot_scaled_intensity_u16);

// The bound of a group: the X and Y of every polygon copied into buffers of their own, all
// held until the group is dropped, as a graph holds its plots until they are deleted.
void BM_bound_copy_polygon_group(benchmark::State& state) {
  Fixture& f = fixture();
  std::vector<std::vector<float>> xs;
  std::vector<std::vector<uint32_t>> ys;
  xs.reserve(kPolygons);
  ys.reserve(kPolygons);
  for (auto _ : state) {
    for (int i = 0; i < kPolygons; ++i) {
      xs.emplace_back(f.poly_x.begin(), f.poly_x.end());
      ys.emplace_back(f.poly_y[static_cast<size_t>(i)].begin(), f.poly_y[static_cast<size_t>(i)].end());
    }
    benchmark::DoNotOptimize(xs.data());
    benchmark::DoNotOptimize(ys.data());
    benchmark::ClobberMemory();
    xs.clear();
    ys.clear();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kPolygons * int64_t(kPolygonPoints));
}
BENCHMARK(BM_bound_copy_polygon_group);

void BM_plot_polygon_group_refresh_off(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    (void)ui::set_graph_refresh(f.panel, f.graph, false);
    for (int i = 0; i < kPolygons; ++i)
      if (ui::plot_polygon(f.panel, f.graph, f.poly_x, f.poly_y[static_cast<size_t>(i)], 0, 0) <= 0)
        fail("polygon plot failed");
    (void)ui::set_graph_refresh(f.panel, f.graph, true);
    (void)ui::delete_graph_plot(f.panel, f.graph, -1);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kPolygons * int64_t(kPolygonPoints));
}
BENCHMARK(BM_plot_polygon_group_refresh_off);

}  // namespace

int main(int argc, char** argv) {
  // The heap keeps the pages it was given: otherwise a buffer freed at its top goes back to the
  // kernel after each iteration and the next one measures page faults instead of the copy,
  // depending on which benchmarks ran before.
  (void)mallopt(M_MMAP_THRESHOLD, 32 << 20);
  (void)mallopt(M_TRIM_THRESHOLD, 1 << 30);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Checked before any timing, so that every benchmark starts from the same heap.
  check_once();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
