// The FIFO read-out: draining a full memory FIFO of a virtual TPX-184 with TPX_read_fifo (DMA
// path) beside a memcpy of the same words.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/fifo_rig.h"

namespace {

using bench_fifo::kDrainWords;
using bench_fifo::kFifoWords;
using bench_fifo::rig;
using bench_fifo::Rig;

// Drains once untimed and compares both the returned count and the words with the rig's own, so a
// short or wrong read-out ends the benchmark with an error instead of a time. The timed loop then
// repeats the same drain into the same buffer.
void BM_read_fifo_drain(benchmark::State& state) {
  Rig& r = rig();
  std::vector<uint16_t> out(kFifoWords);
  // The count is in 16-bit words, hence the factor 2 for the byte length.
  if (r.drain(out.data()) != kDrainWords ||
      std::memcmp(out.data(), r.words().data(), size_t{kDrainWords} * 2) != 0) {
    state.SkipWithError("drain delivered other words");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(r.drain(out.data()));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kDrainWords);
}
BENCHMARK(BM_read_fifo_drain)->Unit(benchmark::kMillisecond);

void BM_memcpy_same_words(benchmark::State& state) {
  const std::vector<uint16_t>& src = rig().words();
  std::vector<uint16_t> out(kFifoWords);
  for (auto _ : state) {
    std::memcpy(out.data(), src.data(), size_t{kDrainWords} * 2);
    benchmark::ClobberMemory();
  }
  // Items are words here as in the drain benchmark, so the two rates compare directly.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kDrainWords);
}
BENCHMARK(BM_memcpy_same_words)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
