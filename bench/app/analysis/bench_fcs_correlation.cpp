// The linear-logarithmic auto- and cross-correlation against a straightforward pair walk with
// a binary search of the bin per pair, on Poisson streams at a longest correlation time of
// 10 ms. Both count the same pairs into the same bins (checked once); the counters give pairs
// per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "app/analysis/calc_shared.h"
#include "app/analysis/channel_lists.h"
#include "app/analysis/fcs_auto.h"
#include "app/analysis/fcs_cross.h"
#include "app/analysis/fcs_tables.h"
#include "app/analysis/photon_state.h"
#include "app/measure/measure_state.h"
#include "bench/app/analysis/bench_streams.h"

namespace {

using namespace tpxm;

constexpr uint32_t kClock = 500;       // 50 ns ticks
constexpr float kMaxMs = 10.0f;        // 200,000 ticks
constexpr size_t kPhotons = 200000;
constexpr double kMeanTicks = 2000.0;  // 10 kHz: about 100 partners in a window

// Built once and shared by the four benchmarks: the photon lists go into the global FCSmod[0],
// while ta and tb keep the same photons as absolute times for the reference walk.
struct Setup {
  std::vector<uint64_t> ta, tb;
  Setup() {
    fcs_module_state& st = bench_fcs::open_slot(kClock);
    // The same kMaxMs goes into the slot and the bin table; at 50 ns a tick, 10 ms is 200,000
    // ticks.
    st.fcs_max_time = kMaxMs;
    (void)build_corr_tab(&st, corr_ticks(kMaxMs, kClock * 1e-10));
    const std::vector<uint64_t> da = tpxm_test::poisson_stream(1, kPhotons, kMeanTicks);
    const std::vector<uint64_t> db = tpxm_test::poisson_stream(2, kPhotons, kMeanTicks);
    bench_fcs::feed_channel(0, da);
    bench_fcs::feed_channel(1, db);
    ta = tpxm_test::times_of(da, da.size());
    tb = tpxm_test::times_of(db, db.size());
    measure_in_progress = 0;  // every call correlates the whole lists
  }
};

// The static is built by whichever benchmark asks first, so streams and table are identical for
// all of them.
Setup& setup() {
  static Setup s;
  return s;
}

// The straightforward walk: for every start photon each partner in the window, its bin found
// by a binary search over the whole table.
std::vector<double> pair_walk(const std::vector<uint64_t>& ta, size_t starts,
                              const std::vector<uint64_t>& tb, bool cross) {
  // Window and bins are read from the module itself, so a difference between the curves can only
  // come from the counting.
  const fcs_module_state& st = FCSmod[0];
  const uint64_t* tab = st.corr_tab;
  const int m = st.no_of_corr_times;
  const uint64_t maxt = st.max_corr_ticks;
  std::vector<double> h(size_t(m), 0.0);
  for (size_t i = 0; i < starts; ++i) {
    // Both time vectors must ascend. Auto starts at i + 1, so a photon never pairs with itself;
    // cross starts at the first partner at or after ta[i], so the unsigned lag cannot wrap.
    size_t q = cross ? size_t(std::lower_bound(tb.begin(), tb.end(), ta[i]) - tb.begin()) : i + 1;
    for (; q < tb.size() && tb[q] - ta[i] <= maxt; ++q) {
      const uint64_t lag = tb[q] - ta[i];
      // Table entries are inclusive upper edges: a lag equal to tab[5] counts in bin 5, one tick
      // more in bin 6. Bin 0 takes only coincident cross pairs; coincident auto pairs go to bin 1.
      // The last entry must reach maxt, or the index would be m, past the end of h.
      const auto j = lag == 0 ? (cross ? 0 : 1) : std::lower_bound(tab + 1, tab + m, lag) - tab;
      h[size_t(j)] += 1.0;
    }
  }
  return h;
}

double pairs_of(const std::vector<double>& h) {
  double n = 0;
  for (double x : h) n += x;
  return n;
}

std::vector<double> curve_of(int ch) {
  const chan_list_rec& r = FCSmod[0].chan[ch];
  return {r.fcs_buf, r.fcs_buf + FCSmod[0].no_of_corr_times};
}

// A set cross_pending stands for one more start photon that is in the curve but not yet in
// fcs_phot_cnt. Valid only after a cross calculation.
size_t cross_starts() {
  const chan_list_rec& r = FCSmod[0].chan[0];
  return r.fcs_phot_cnt + (r.cross_pending != 0 ? 1 : 0);
}

void BM_auto_fcs(benchmark::State& state) {
  Setup& s = setup();
  // The left operand runs first, so fcs_phot_cnt already holds this call's number of start photons
  // when the walk reads it. Counts are whole numbers, so exact comparison works.
  if (calculate_auto_fcs(&FCSmod[0], 0, 0, 0, 0) != 0 ||
      curve_of(0) != pair_walk(s.ta, FCSmod[0].chan[0].fcs_phot_cnt, s.ta, false)) {
    state.SkipWithError("the curves differ");
    return;
  }
  const double pairs = pairs_of(curve_of(0));
  for (auto _ : state) benchmark::DoNotOptimize(calculate_auto_fcs(&FCSmod[0], 0, 0, 0, 0));
  state.counters["pairs_per_s"] =
      benchmark::Counter(pairs * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_auto_pair_walk(benchmark::State& state) {
  Setup& s = setup();
  (void)calculate_auto_fcs(&FCSmod[0], 0, 0, 0, 0);
  // Taken from the untimed calculation above, so that the walk covers the same start photons.
  const size_t starts = FCSmod[0].chan[0].fcs_phot_cnt;
  double pairs = 0;
  for (auto _ : state) {
    auto h = pair_walk(s.ta, starts, s.ta, false);
    pairs = pairs_of(h);
    benchmark::DoNotOptimize(h.data());
  }
  state.counters["pairs_per_s"] =
      benchmark::Counter(pairs * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_cross_fcs(benchmark::State& state) {
  Setup& s = setup();
  // The cross curve is left in channel 0's buffer, the same one the auto curve uses.
  if (calculate_cross_fcs(0, 1, 0, 0, 0) != 0 ||
      curve_of(0) != pair_walk(s.ta, cross_starts(), s.tb, true)) {
    state.SkipWithError("the curves differ");
    return;
  }
  // Every iteration recounts the whole lists, so one curve's pair total holds for each of them.
  const double pairs = pairs_of(curve_of(0));
  for (auto _ : state) benchmark::DoNotOptimize(calculate_cross_fcs(0, 1, 0, 0, 0));
  state.counters["pairs_per_s"] =
      benchmark::Counter(pairs * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_cross_pair_walk(benchmark::State& state) {
  Setup& s = setup();
  (void)calculate_cross_fcs(0, 1, 0, 0, 0);
  // Read after the cross call, because an auto run leaves its own count in the same field.
  const size_t starts = cross_starts();
  double pairs = 0;
  for (auto _ : state) {
    auto h = pair_walk(s.ta, starts, s.tb, true);
    pairs = pairs_of(h);
    benchmark::DoNotOptimize(h.data());
  }
  state.counters["pairs_per_s"] =
      benchmark::Counter(pairs * double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_auto_fcs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_auto_pair_walk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cross_fcs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cross_pair_walk)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
