// The program's FIFO read-out: records drained per second by save_photons144 from the full
// memory FIFO of a virtual TPX-184 into the photon buffer (no photon files, no analysis),
// beside a memcpy of the same words.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "app/analysis/photon_state.h"
#include "app/analysis/portion_sizing.h"
#include "app/measure/fifo_readout.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/measure_state.h"
#include "app/measure/photon_buffers.h"
#include "app/measure/photon_files.h"
#include "app/params/system_setter.h"
#include "bench/fifo_rig.h"

namespace {

constexpr uint32_t kBufWords = bench_fifo::kDrainWords & ~uint32_t{1};

// The acquisition program in a FIFO run of module 1 past its first read, with one photon
// buffer as large as the drained part of the FIFO.
struct Program {
  std::vector<uint16_t> buf;
  Program() : buf(kBufWords + 8) {
    using namespace tpxm;
    hardware = 1;
    mod_active[0] = 1;
    no_of_active_tpx = 1;
    fifo_mode = 1;
    fifo_type = 5;
    words_per_frame = 2;
    bytes_per_frame = 4;
    fifo_autosave = 0;
    max_ph_read = kMaxPhotRead;
    phot_buf[0] = buf.data();
    phot_buf_size = 2 * kBufWords;
  }
  // One tick's read-out of a full FIFO; the words that reached the photon buffer.
  uint32_t drain() {
    using namespace tpxm;
    bench_fifo::Rig::rewind();
    phot_buf_cnt[0] = 0;
    stored_bytes[0] = 1;  // past the first read: no header is built
    fifo_empty[0] = 0;
    const uint64_t before = FCSmod[0].rec_read.load();
    if (save_photons144() != 0) return 0;
    return static_cast<uint32_t>(FCSmod[0].rec_read.load() - before) * 2;
  }
};

void BM_fifo_readout(benchmark::State& state) {
  bench_fifo::Rig& r = bench_fifo::rig();
  Program p;
  const uint32_t max_words = tpxm::max_ph_read;
  const uint32_t want = max_words < kBufWords ? max_words : kBufWords;
  if (p.drain() != want || std::memcmp(p.buf.data(), r.words().data(), size_t{want} * 2) != 0) {
    state.SkipWithError("the read-out delivered other words");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(p.drain());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * want / 2);
}
BENCHMARK(BM_fifo_readout)->Unit(benchmark::kMillisecond);

void BM_copy_same_words(benchmark::State& state) {
  const std::vector<uint16_t>& src = bench_fifo::rig().words();
  const uint32_t want = tpxm::kMaxPhotRead < kBufWords ? tpxm::kMaxPhotRead : kBufWords;
  std::vector<uint16_t> out(want);
  for (auto _ : state) {
    std::memcpy(out.data(), src.data(), size_t{want} * 2);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * want / 2);
}
BENCHMARK(BM_copy_same_words)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
