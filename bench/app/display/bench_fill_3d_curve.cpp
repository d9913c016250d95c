// Filling a 1024-row intensity image of 1024 points with fill_3d_curve (rows of an image, image
// mode, a 256-channel time window over 4096-channel curves) beside the bound: a plain nested sum
// over the same counts of the page buffer into the same rows, with the loads the page-memory
// accessors use. The memory holds 16 image lines of
// 1024 pixels (128 MB); the 1024 rows read them in turn. The counters give points per second.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <vector>

#include "app/datafiles/block_bookkeeping.h"
#include "app/datafiles/data_file_state.h"
#include "app/display/graph_windows.h"
#include "app/display/points_3d.h"
#include "app/display/trace3d.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/page_memory.h"
#include "app/params/system_setter.h"
#include "app/shell/program_start.h"

namespace {

using namespace tpxm;

constexpr int32_t kChannels = 4096;
constexpr int32_t kPixels = 1024;
constexpr int32_t kLines = 16;
constexpr int32_t kRows = 1024;
constexpr uint32_t kFrom = 1024, kTo = kFrom + 255;

struct Setup {
  std::vector<uint32_t> row = std::vector<uint32_t>(kPixels, 0);
  Setup() {
    hardware = 0;
    data_from_file = 0;
    mod_active[0] = 1;
    image_mode = 1;
    scan_rout_mode = 1;
    block_length = kChannels;
    max_image_x = kPixels;
    max_ncx = 1;
    max_curve = blocks_per_page = blocks_per_bank = total_block = kPixels * kLines;
    max_page = max_bank = 1;
    can_use_binfo = 1;
    bank_offset = 0;
    tpx_buf[0].resize(size_t{kChannels} * kPixels * kLines);
    for (size_t i = 0; i < tpx_buf[0].size(); ++i) tpx_buf[0][i] = static_cast<uint16_t>(i * 7 + (i >> 12));
    m_block_used[0].assign(size_t(total_block) + 1, 0);
    m_curve3D_generated[0].assign(size_t(total_block), 1);
    trace3d& t = trace3d_records[0];
    t = trace3d{};
    t.x_source = 2;
    t.first_page = 1;
    t.total_curves = t.curve_count = kRows;
    t.last_curve = kRows - 1;
    t.points = kPixels;
    t.adc_res = 0;
    t.first_point = 0;
    t.last_point = kPixels - 1;
    t.win_c = {kFrom, kTo};
    t.combos = 1;
    grdata[kMainGraph].trace3d = &t;
    grdata[kMainGraph].module = 0;
    active_gr = &grdata[kMainGraph];
    trace3d_base_block[0] = 0;
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

// The bound's sum of pixel p of line `line`, with the relaxed atomic loads every reader of the
// page buffer uses (the analysis may count into it meanwhile).
uint32_t plain_sum(int32_t line, int32_t p) {
  const uint16_t* c = tpx_buf[0].data() + (size_t(line) * kPixels + size_t(p)) * kChannels;
  uint32_t s = 0;
  for (uint32_t ch = kFrom; ch <= kTo; ++ch)
    s += std::atomic_ref<const uint16_t>(c[ch]).load(std::memory_order_relaxed);
  return s;
}

void BM_FillImageRows(benchmark::State& state) {
  Setup& s = setup();
  fill_3d_curve(grdata[kMainGraph], 0, 3, s.row);
  if (s.row[5] != plain_sum(3, 5)) std::abort();
  for (auto _ : state)
    for (int32_t r = 0; r < kRows; ++r) {
      fill_3d_curve(grdata[kMainGraph], 0, r % kLines, s.row);
      benchmark::DoNotOptimize(s.row.data());
    }
  state.SetItemsProcessed(state.iterations() * int64_t{kRows} * kPixels);
}

void BM_BoundNestedSum(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state)
    for (int32_t r = 0; r < kRows; ++r) {
      for (int32_t p = 0; p < kPixels; ++p) s.row[size_t(p)] = plain_sum(r % kLines, p);
      benchmark::DoNotOptimize(s.row.data());
    }
  state.SetItemsProcessed(state.iterations() * int64_t{kRows} * kPixels);
}

BENCHMARK(BM_BoundNestedSum)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillImageRows)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
