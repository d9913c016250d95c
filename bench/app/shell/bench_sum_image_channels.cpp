// The channel sum of a FIFO image (256 channel images of 256 x 256 points, with saturation and
// the packing into 16-bit values) beside a plain summing pass over the same images into 32-bit
// sums. The goal: the channel sum costs at most twice the plain pass.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "app/display/graph_windows.h"
#include "app/display/trace3d.h"
#include "app/display/window_intervals.h"
#include "app/measure/measure_state.h"
#include "app/measure/page_memory.h"
#include "app/shell/tauvis_link.h"

namespace {

constexpr uint32_t kChannels = 256;
constexpr uint32_t kPoints = 256 * 256;

struct Images {
  tpxm::style3d_par style{};
  tpxm::trace3d geom{};
  std::vector<uint32_t> sums = std::vector<uint32_t>(kPoints);
};

Images& images() {
  static Images im;
  static bool ready = false;
  if (ready) return im;
  ready = true;
  auto& buf = tpxm::tpx_buf[0];
  buf.resize(size_t{kChannels} * kPoints);
  for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<uint16_t>((i * 2654435761u) >> 22);
  tpxm::evt_module = 0;
  tpxm::wind[0].win[0] = {0, kChannels - 1};
  im.style.xwin = 1;
  tpxm::active_gr->module = 0;
  tpxm::active_gr->style3d = &im.style;
  tpxm::active_gr->trace3d = &im.geom;
  return im;
}

void BM_PlainSum(benchmark::State& state) {
  Images& im = images();
  const uint16_t* data = tpxm::tpx_buf[0].data();
  for (auto _ : state) {
    std::fill(im.sums.begin(), im.sums.end(), 0u);
    for (uint32_t k = 0; k < kChannels; ++k) {
      const uint16_t* image = data + size_t{k} * kPoints;
      for (uint32_t i = 0; i < kPoints; ++i) im.sums[i] += image[i];
    }
    benchmark::DoNotOptimize(im.sums.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kChannels} * kPoints * 2);
}
BENCHMARK(BM_PlainSum)->Unit(benchmark::kMillisecond);

void BM_SumImageChannels(benchmark::State& state) {
  Images& im = images();
  for (auto _ : state) {
    std::fill(im.sums.begin(), im.sums.end(), 0u);
    tpxm::sum_image_channels(tpxm::active_gr, kPoints, im.sums.data());
    benchmark::DoNotOptimize(im.sums.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kChannels} * kPoints * 2);
}
BENCHMARK(BM_SumImageChannels)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
