// Baseline of the benchmark programs: a plain copy of a buffer, against which paths compare.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void BM_plain_copy(benchmark::State& state) {
  const std::vector<uint8_t> src(static_cast<size_t>(state.range(0)), 0x5a);
  std::vector<uint8_t> dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_plain_copy)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
