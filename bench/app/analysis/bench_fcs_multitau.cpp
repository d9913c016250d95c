// The multi-tau auto- and cross-correlation of 10^7 Poisson photons (mean spacing 80 ticks,
// 16 points per cascade, binning factor 2, 22 cascades) beside a plain read of as many 32-bit
// records (the baseline) and a straightforward multi-tau that bins every cascade afresh from the
// absolute photon times. Both calculators are checked once against it before the timing; the
// counters give photons per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <random>
#include <vector>

#include "app/analysis/calc_shared.h"
#include "app/analysis/channel_lists.h"
#include "app/analysis/fcs_multitau.h"
#include "app/analysis/fcs_tables.h"
#include "app/analysis/photon_state.h"
#include "app/measure/measure_state.h"
#include "app/shell/program_start.h"

namespace {

using namespace tpxm;

constexpr uint32_t kClock = 500;  // 50 ns ticks
constexpr size_t kPhotons = 10000000;
constexpr double kMeanTicks = 80.0;
constexpr int kPoints = 16;
constexpr int kFactor = 2;
constexpr size_t kCascades = 22;

std::vector<uint64_t> poisson(uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::exponential_distribution<double> gap(1.0 / kMeanTicks);
  std::vector<uint64_t> d(kPhotons);
  double t = 0.0;
  uint64_t last = 0;
  for (auto& x : d) {
    t += gap(rng);
    const auto now = static_cast<uint64_t>(t);
    x = now - last;
    last = now;
  }
  return d;
}

struct Setup {
  std::vector<uint64_t> ta, tb;
  std::vector<mtau_cascade> casc;
  bool ok = false;
  Setup() {
    max_fifo_rchan = 4;
    tau_bin = kFactor;
    fcs_module_state& st = FCSmod[0];
    st.chan = static_cast<chan_list_rec*>(std::calloc(8, sizeof(chan_list_rec)));
    st.used_chan = static_cast<int32_t*>(std::calloc(4, sizeof(int32_t)));
    st.used_chan[0] = 0;
    st.used_chan[1] = 1;
    st.no_of_used_chan = 2;
    st.mt_clock = kClock;
    st.time_unit = 1e-10;
    st.ovfl_period = double(uint64_t{1} << 24) * kClock * 1e-10;
    st.fcs_mode = uint16_t(0x8000 | kPoints);
    // the shortest longest correlation time that gives kCascades cascades
    for (uint64_t t = kPoints; t < (uint64_t{1} << 40) && casc.size() < kCascades; t *= 2) {
      st.fcs_max_time = float(double(t) * kClock * 1e-7);
      if (build_mtau_tab(&st, t) != 0) return;
      casc = mtau_cascades(kPoints, st.no_of_cascades, st.no_of_mtau_times, st.mtau_tab,
                           st.max_corr_ticks, kFactor);
    }
    const std::vector<uint64_t> da = poisson(1), db = poisson(2);
    for (int c = 0; c < 2; ++c) {
      chan_list_rec& r = st.chan[c];
      r.low_water = kLowWaterUnset;
      const auto& d = c == 0 ? da : db;
      uint64_t t = 0;
      for (uint64_t x : d) {
        (void)append_list_entry(0, c, &r, 0, 1, false, x, 0, 0);
        t += x;
      }
      r.last_phot.ovfl_cnt = static_cast<uint32_t>(t >> 24);
      r.last_phot.mtime = static_cast<uint32_t>(t & 0xFFFFFFu);
    }
    ta.resize(kPhotons);
    tb.resize(kPhotons);
    std::partial_sum(da.begin(), da.end(), ta.begin());
    std::partial_sum(db.begin(), db.end(), tb.begin());
    measure_in_progress = 0;  // every call correlates the whole lists
    ok = casc.size() == kCascades;
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

using Bins = std::vector<std::pair<uint64_t, uint64_t>>;

Bins bins_of(const std::vector<uint64_t>& t, size_t from, uint64_t origin, uint64_t w) {
  Bins out;
  for (size_t k = from; k < t.size(); ++k) {
    const uint64_t b = (t[k] - origin) / w;
    if (!out.empty() && out.back().first == b) {
      ++out.back().second;
    } else {
      out.emplace_back(b, 1);
    }
  }
  return out;
}

void bin_pairs(const Bins& a, uint64_t last, const Bins& b, const mtau_cascade& c,
               std::vector<double>& h) {
  size_t j0 = 0;
  for (const auto& [ai, wa] : a) {
    if (ai > last) break;
    while (j0 < b.size() && b[j0].first <= ai + uint64_t(c.low)) ++j0;
    for (size_t j = j0; j < b.size() && b[j].first <= ai + uint64_t(c.limit); ++j)
      h[size_t(b[j].first - ai) + size_t(c.offset)] += double(wa * b[j].second);
  }
}

// The straightforward multi-tau: cascade 0 photon by photon (auto) or on 1-tick bins (cross),
// every other cascade binned afresh from the absolute times.
std::vector<double> straight(const Setup& s, size_t starts, bool cross) {
  std::vector<double> h(size_t(FCSmod[0].no_of_mtau_times), 0.0);
  const auto& t = s.ta;
  if (!cross) {
    const uint64_t l = uint64_t(s.casc[0].limit);
    for (size_t i = 0; i < starts; ++i)
      for (size_t j = i + 1; j < t.size() && t[j] - t[i] <= l; ++j)
        if (t[j] > t[i]) h[t[j] - t[i]] += 1.0;
  }
  for (size_t z = cross ? 0 : 1; z < s.casc.size(); ++z) {
    const mtau_cascade& c = s.casc[z];
    if (cross) {
      bin_pairs(bins_of(t, 0, 0, c.width), t[starts - 1] / c.width, bins_of(s.tb, 0, 0, c.width),
                c, h);
    } else {
      const Bins b = bins_of(t, 1, t[0], c.width);
      bin_pairs(b, (t[starts] - t[0]) / c.width, b, c, h);
    }
  }
  return h;
}

bool close_to(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k)
    if (std::fabs(a[k] - b[k]) > 1e-9 * std::max(std::fabs(b[k]), 1.0)) return false;
  return true;
}

std::vector<double> curve_of(int ch) {
  const chan_list_rec& r = FCSmod[0].chan[ch];
  return {r.fcs_buf, r.fcs_buf + FCSmod[0].no_of_mtau_times};
}

void BM_plain_read(benchmark::State& state) {
  std::vector<uint32_t> rec(kPhotons);
  std::mt19937 rng(3);
  for (auto& x : rec) x = rng();
  for (auto _ : state) {
    uint64_t sum = 0;
    for (uint32_t x : rec) sum += x;
    benchmark::DoNotOptimize(sum);
  }
  state.counters["records_per_s"] =
      benchmark::Counter(double(kPhotons) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_mtfcs_auto(benchmark::State& state) {
  Setup& s = setup();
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
  if (!s.ok || calculate_auto_mtfcs(&FCSmod[0], 0, 0, 0, 0) != 0) {
    state.SkipWithError("no curve");
    return;
  }
  const size_t starts = FCSmod[0].chan[0].fcs_phot_cnt;
  for (auto _ : state) {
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

BENCHMARK_MAIN();
