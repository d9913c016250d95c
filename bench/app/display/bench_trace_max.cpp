// The largest count of eight shown 32-bit decay traces of 1,048,576 points (find_trace_max
// over the active traces) beside the bound: one maximum pass over the same words with the
// loads the function must use, plain with no measurement running and relaxed atomic while one
// runs. The counters give points per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <random>
#include <vector>

#include "app/display/traces.h"
#include "app/measure/meas_codes.h"
#include "app/measure/measure_state.h"

namespace {

using namespace tpxm;

constexpr int kPoints = 1 << 20;

// The traces get raw pointers into `data`, so it must neither be resized nor destroyed while a
// benchmark can still read them. `want` is the maximum over all traces, taken while filling.
struct Setup {
  std::vector<std::vector<uint32_t>> data;
  uint32_t want = 0;
  Setup() {
    // The fixed seed gives every run the same counts, so timings compare like with like.
    std::mt19937 rng(7);
    // The range passes 2,147,483,647, so a maximum taken with signed comparison would miss `want`.
    std::uniform_int_distribution<uint32_t> count(0, 4000000000u);
    data.resize(kTracesPerKind);
    for (int i = 0; i < kTracesPerKind; ++i) {
      auto& d = data[size_t(i)];
      d.resize(kPoints);
      for (uint32_t& v : d) v = count(rng);
      want = std::max(want, *std::max_element(d.begin(), d.end()));
      trace_2d& t = traces[size_t(i)];
      t.active = 1;
      t.data32 = d.data();
    }
    ulong_2Ddisp = 1;
  }
};

// Built on the first call and then shared by all four benchmarks; callers fetch it before their
// timed loop.
Setup& setup() {
  static Setup s;
  return s;
}

void check(uint32_t got) {
  if (got != setup().want) std::abort();
}

// The status is set before the check, so the checked call and the timed ones run in the same
// state. It returns to idle at the end because it is global and would carry over into the next
// benchmark.
void run_find(benchmark::State& state, int16_t status) {
  (void)setup();
  system_status = status;
  check(find_trace_max(nullptr, 0, kPoints - 1));
  for (auto _ : state) benchmark::DoNotOptimize(find_trace_max(nullptr, 0, kPoints - 1));
  // Widening to 64 bits first keeps the product from overflowing int; with eight traces an
  // iteration counts 8,388,608 points.
  state.SetItemsProcessed(state.iterations() * int64_t{kPoints} * kTracesPerKind);
  system_status = STAT_IDLE;
}

template <bool kAtomic>
uint32_t bound_pass(const Setup& s) {
  // Zero is a neutral start, as the counts are unsigned.
  uint32_t top = 0;
  for (const auto& d : s.data) {
    const uint32_t* p = d.data();
    for (int k = 0; k < kPoints; ++k) {
      // `kAtomic` is a compile-time constant, so the choice costs nothing per point.
      const uint32_t v = kAtomic ? std::atomic_ref<const uint32_t>(p[k]).load(std::memory_order_relaxed) : p[k];
      top = std::max(top, v);
    }
  }
  return top;
}

template <bool kAtomic>
void run_bound(benchmark::State& state) {
  const Setup& s = setup();
  check(bound_pass<kAtomic>(s));
  for (auto _ : state) benchmark::DoNotOptimize(bound_pass<kAtomic>(s));
  state.SetItemsProcessed(state.iterations() * int64_t{kPoints} * kTracesPerKind);
}

void BM_find_trace_max_idle(benchmark::State& state) { run_find(state, STAT_IDLE); }
void BM_find_trace_max_running(benchmark::State& state) { run_find(state, STAT_RUN); }
void BM_bound_max_plain(benchmark::State& state) { run_bound<false>(state); }
void BM_bound_max_relaxed(benchmark::State& state) { run_bound<true>(state); }

BENCHMARK(BM_find_trace_max_idle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_bound_max_plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_find_trace_max_running)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_bound_max_relaxed)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
