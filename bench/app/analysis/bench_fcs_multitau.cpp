// The multi-tau auto- and cross-correlation of 10^7 Poisson photons (mean spacing 80 ticks,
// 16 points per cascade, binning factor 2, 22 cascades) beside a plain read of as many 32-bit
// records (the baseline) and a straightforward multi-tau that bins every cascade afresh from the
// absolute photon times. Both calculators are checked once against it before the timing; the
// counters give photons per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/analysis/calc_shared.h"
#include "app/analysis/channel_lists.h"
#include "app/analysis/fcs_multitau.h"
#include "app/analysis/fcs_tables.h"
#include "app/analysis/photon_state.h"
#include "app/measure/measure_state.h"
#include "app/shell/program_start.h"
#include "bench/app/analysis/bench_streams.h"

namespace {

using namespace tpxm;

constexpr uint32_t kClock = 500;  // 50 ns ticks
constexpr size_t kPhotons = 10000000;
constexpr double kMeanTicks = 80.0;
constexpr int kPoints = 16;
constexpr int kFactor = 2;
constexpr size_t kCascades = 22;

// The lists' spill files go into a temporary directory ($QD_BENCH_DIR, else /tmp), removed at
// the end of the run.
std::string g_spill_dir;

// mkdtemp replaces the XXXXXX in place, so the template has to be a writable string. Setup calls
// this before it feeds the channels, so pdata_dir names the new directory before the first list
// entry is appended.
void open_spill_dir() {
  const char* base = std::getenv("QD_BENCH_DIR");
  std::string tmpl =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qd_bench_mtfcs_XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) std::abort();
  g_spill_dir = tmpl;
  pdata_dir = g_spill_dir + "/";
}

// The name stays empty when no selected benchmark needed the setup, and then there is nothing to
// remove. The error_code overload keeps a failed removal from throwing.
void remove_spill_dir() {
  if (g_spill_dir.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(g_spill_dir, ec);
  g_spill_dir.clear();
}

// An early return or a wrong number of cascades leaves ok false, and the benchmarks that use the
// setup then skip instead of timing.
struct Setup {
  std::vector<uint64_t> ta, tb;
  std::vector<mtau_cascade> casc;
  bool ok = false;
  Setup() {
    open_spill_dir();
    tau_bin = kFactor;
    fcs_module_state& st = bench_fcs::open_slot(kClock);
    st.fcs_mode = uint16_t(0x8000 | kPoints);
    // the shortest longest correlation time that gives kCascades cascades
    for (uint64_t t = kPoints; t < (uint64_t{1} << 40) && casc.size() < kCascades; t *= 2) {
      // The clock counts units of 0.1 ns, which is 1e-7 ms, so this is t in milliseconds: 16 ticks
      // give 16 * 500 * 1e-7 = 0.0008 ms.
      st.fcs_max_time = float(double(t) * kClock * 1e-7);
      if (build_mtau_tab(&st, t) != 0) return;
      casc = mtau_cascades(kPoints, st.no_of_cascades, st.no_of_mtau_times, st.mtau_tab,
                           st.max_corr_ticks, kFactor);
    }
    const std::vector<uint64_t> da = tpxm_test::poisson_stream(1, kPhotons, kMeanTicks);
    const std::vector<uint64_t> db = tpxm_test::poisson_stream(2, kPhotons, kMeanTicks);
    bench_fcs::feed_channel(0, da);
    bench_fcs::feed_channel(1, db);
    // The calculators work on the lists fed with distances, the reference on these absolute times
    // of the same photons.
    ta = tpxm_test::times_of(da, da.size());
    tb = tpxm_test::times_of(db, db.size());
    measure_in_progress = 0;  // every call correlates the whole lists
    ok = casc.size() == kCascades;
  }
};

// Built on first use and then shared, since the library may call a benchmark function several
// times while it settles the iteration count. BM_plain_read does not touch it.
Setup& setup() {
  static Setup s;
  return s;
}

using tpxm_test::Bins;
using tpxm_test::bins_of;

// The straightforward multi-tau: cascade 0 photon by photon (auto) or on 1-tick bins (cross),
// every other cascade binned afresh from the absolute times.
std::vector<double> straight(const Setup& s, size_t starts, bool cross) {
  std::vector<double> h(size_t(FCSmod[0].no_of_mtau_times), 0.0);
  const auto& t = s.ta;
  if (!cross) {
    // Times ascend, so the inner loop can stop at the first distance beyond the limit. Pairs with
    // equal times are passed over, so entry 0 gets nothing here.
    const uint64_t l = uint64_t(s.casc[0].limit);
    for (size_t i = 0; i < starts; ++i)
      for (size_t j = i + 1; j < t.size() && t[j] - t[i] <= l; ++j)
        if (t[j] > t[i]) h[t[j] - t[i]] += 1.0;
  }
  for (size_t z = cross ? 0 : 1; z < s.casc.size(); ++z) {
    // The last start is handed over as a bin number, counted from time 0 for cross and from the
    // first photon for auto: 10 ticks at a width of 4 give bin 2. Cross therefore needs starts of
    // at least 1, and auto needs starts below t.size(), because it reads t[starts].
    const mtau_cascade& c = s.casc[z];
    if (cross) {
      tpxm_test::add_bin_pairs(bins_of(t, 0, 0, c.width), t[starts - 1] / c.width, bins_of(s.tb, 0, 0, c.width),
                c, h);
    } else {
      const Bins b = bins_of(t, 1, t[0], c.width);
      tpxm_test::add_bin_pairs(b, (t[starts] - t[0]) / c.width, b, c, h);
    }
  }
  return h;
}

// The tolerance is relative to b above 1 and absolute below it: an entry of 2000000 may differ by
// 0.002, an empty one by 1e-9.
bool close_to(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k)
    if (std::fabs(a[k] - b[k]) > 1e-9 * std::max(std::fabs(b[k]), 1.0)) return false;
  return true;
}

// Copies the curve out of the channel record, so it is called only after a calculator has returned
// 0.
std::vector<double> curve_of(int ch) {
  const chan_list_rec& r = FCSmod[0].chan[ch];
  return {r.fcs_buf, r.fcs_buf + FCSmod[0].no_of_mtau_times};
}

void BM_plain_read(benchmark::State& state) {
  std::vector<uint32_t> rec(kPhotons);
  std::mt19937 rng(3);
  for (auto& x : rec) x = rng();
  for (auto _ : state) {
    // 64 bits cannot overflow here: 10^7 values below 2^32 stay under 4.3e16.
    uint64_t sum = 0;
    for (uint32_t x : rec) sum += x;
    benchmark::DoNotOptimize(sum);
  }
  state.counters["records_per_s"] =
      benchmark::Counter(double(kPhotons) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_mtfcs_auto(benchmark::State& state) {
  Setup& s = setup();
  // The order of the tests matters: the curve and the number of starts are read only once the
  // calculation has succeeded.
  if (!s.ok || calculate_auto_mtfcs(&FCSmod[0], 0, 0, 0, 0) != 0 ||
      !close_to(curve_of(0), straight(s, FCSmod[0].chan[0].fcs_phot_cnt, false))) {
    state.SkipWithError("the curve differs from the straightforward multi-tau");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(calculate_auto_mtfcs(&FCSmod[0], 0, 0, 0, 0));
  state.counters["photons_per_s"] =
      benchmark::Counter(double(kPhotons) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["cascades"] = double(s.casc.size());
}

void BM_mtfcs_cross(benchmark::State& state) {
  Setup& s = setup();
  // The cross curve is also read from channel 0, the first of the pair, so the check has to follow
  // its own calculation directly.
  if (!s.ok || calculate_cross_mtfcs(0, 1, 0, 0, 0) != 0 ||
      !close_to(curve_of(0), straight(s, FCSmod[0].chan[0].fcs_phot_cnt, true))) {
    state.SkipWithError("the curve differs from the straightforward multi-tau");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(calculate_cross_mtfcs(0, 1, 0, 0, 0));
  state.counters["photons_per_s"] =
      benchmark::Counter(double(kPhotons) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_mtfcs_straight(benchmark::State& state) {
  Setup& s = setup();
  // One calculation supplies the number of start photons, so the reference is timed over the same
  // starts as the calculator.
  if (!s.ok || calculate_auto_mtfcs(&FCSmod[0], 0, 0, 0, 0) != 0) {
    state.SkipWithError("no curve");
    return;
  }
  const size_t starts = FCSmod[0].chan[0].fcs_phot_cnt;
  for (auto _ : state) {
    // The result vector and the bins are built anew in each iteration, so their allocation is part
    // of the measured time.
    auto h = straight(s, starts, false);
    benchmark::DoNotOptimize(h.data());
  }
  state.counters["photons_per_s"] =
      benchmark::Counter(double(kPhotons) * double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_plain_read)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_mtfcs_auto)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_mtfcs_cross)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_mtfcs_straight)->Unit(benchmark::kMillisecond);

}  // namespace

// Written out in place of BENCHMARK_MAIN so that the spill directory can be removed after the last
// benchmark. The early return comes before any benchmark has run, when no directory exists yet.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  remove_spill_dir();
  return 0;
}
