// FIDA, FILDA and the MCS trace over Poisson photons at one per microsecond, each from a restart
// (after the run), beside a plain read of as many 32-bit records and a bound for each: one
// increment per photon over bins worked out before the timing. Each result is checked once
// against a straightforward count from the absolute photon times; the counters give photons
// (records) per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "app/analysis/channel_lists.h"
#include "app/analysis/fida_filda.h"
#include "app/analysis/histogram_par.h"
#include "app/analysis/mcs_trace.h"
#include "app/analysis/photon_state.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "common/limits.h"

namespace {

using namespace tpxm;

constexpr uint32_t kClock = 500;    // 50 ns ticks
constexpr size_t kPhotons = 1000000;
constexpr double kMeanTicks = 20.0;  // one photon per microsecond
constexpr float kIntervalMs = 0.01f; // 10 us: 200 ticks
constexpr float kMcsBinMs = 0.001f;  // 1 us: 20 ticks

struct Setup {
  std::vector<uint64_t> d;
  std::vector<uint16_t> adc;
  std::vector<uint32_t> words;  // the same number of 32-bit records for the plain read
  Setup() {
    std::mt19937_64 rng(1);
    std::exponential_distribution<double> gap(1.0 / kMeanTicks);
    d.resize(kPhotons);
    adc.resize(kPhotons);
    double t = 0.0;
    uint64_t last = 0;
    for (size_t i = 0; i < kPhotons; ++i) {
      t += gap(rng);
      const auto now = static_cast<uint64_t>(t);
      d[i] = now - last;
      last = now;
      adc[i] = static_cast<uint16_t>(rng() % 4096);
    }
    words.assign(d.begin(), d.end());
    max_fifo_rchan = 4;
    block_length = 4096;
    measure_in_progress = 0;
    fcs_module_state& st = FCSmod[0];
    st.chan = static_cast<chan_list_rec*>(std::calloc(8, sizeof(chan_list_rec)));
    st.used_chan = static_cast<int32_t*>(std::calloc(4, sizeof(int32_t)));
    st.no_of_used_chan = 1;
    st.mt_clock = kClock;
    st.time_unit = 1e-10;
    st.last_phot_time = double(last) * kClock * 1e-10;
    chan_list_rec& r = st.chan[0];
    r.low_water = kLowWaterUnset;
    for (size_t i = 0; i < kPhotons; ++i)
      (void)append_list_entry(0, 0, &r, 1, 1, false, d[i], 0, adc[i]);
    HSTpar[kHstFida].time_par = kIntervalMs;
    HSTpar[kHstFilda].time_par = kIntervalMs;
    HSTpar[kHstMcs].time_par = kMcsBinMs;
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

// Straightforward versions from the absolute times: photon j of interval floor(T[j-1] / W),
// photon j in bin floor(T[j] / W).
std::vector<double> plain_fida(const Setup& s, uint64_t w, bool filda) {
  std::vector<double> h(filda ? kFildaBins : 64, 0.0);
  uint64_t t = 0, k = 0;
  uint32_t cnt = 0, sum = 0;
  for (size_t j = 0; j < s.d.size(); ++j) {
    const uint64_t kj = t / w;
    while (k < kj) {  // interval k is complete
      if (!filda) {
        if (h.size() <= cnt) h.resize(cnt + 1, 0.0);
        h[cnt] += 1.0;
      } else if (cnt != 0) {
        const auto mean = uint32_t(qd::round_fraction(double(sum) / double(cnt)));
        if (mean < 4096) h[mean] += 1.0;
      }
      cnt = sum = 0;
      ++k;
    }
    ++cnt;
    sum += s.adc[j];
    t += s.d[j];
  }
  if (t >= (k + 1) * w) {
    if (!filda) {
      if (h.size() <= cnt) h.resize(cnt + 1, 0.0);
      h[cnt] += 1.0;
    } else if (cnt != 0) {
      const auto mean = uint32_t(qd::round_fraction(double(sum) / double(cnt)));
      if (mean < 4096) h[mean] += 1.0;
    }
  }
  return h;
}

std::vector<uint32_t> plain_mcs(const Setup& s, uint64_t w) {
  std::vector<uint32_t> bins;
  uint64_t t = 0;
  for (uint64_t x : s.d) {
    t += x;
    const uint64_t b = t / w;
    if (b >= kMcsMaxBins) break;
    if (bins.size() <= b) bins.resize(b + 1, 0);
    ++bins[b];
  }
  return bins;
}

void rate(benchmark::State& state) {
  state.counters["photons"] =
      benchmark::Counter(double(kPhotons) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_plain_read(benchmark::State& state) {
  const Setup& s = setup();
  for (auto _ : state) {
    uint64_t sum = 0;
    for (uint32_t w : s.words) sum += w;
    benchmark::DoNotOptimize(sum);
  }
  rate(state);
}

void BM_fida(benchmark::State& state) {
  Setup& s = setup();
  chan_list_rec& r = FCSmod[0].chan[0];
  (void)calculate_fida(&FCSmod[0], 0, 0, 0, 0);
  std::vector<double> got(r.fida_hist, r.fida_hist + r.fida_used);
  std::vector<double> want = plain_fida(s, r.fida_bin_ticks, false);
  want.resize(got.size(), 0.0);
  if (got != want) state.SkipWithError("FIDA differs from the plain count");
  for (auto _ : state) benchmark::DoNotOptimize(calculate_fida(&FCSmod[0], 0, 0, 0, 0));
  rate(state);
}

void BM_filda(benchmark::State& state) {
  Setup& s = setup();
  chan_list_rec& r = FCSmod[0].chan[0];
  (void)calculate_filda(&FCSmod[0], 0, 0, 0, 0);
  const std::vector<double> got(r.filda_hist, r.filda_hist + kFildaBins);
  if (got != plain_fida(s, r.filda_bin_ticks, true))
    state.SkipWithError("FILDA differs from the plain count");
  for (auto _ : state) benchmark::DoNotOptimize(calculate_filda(&FCSmod[0], 0, 0, 0, 0));
  rate(state);
}

void BM_mcs_trace(benchmark::State& state) {
  Setup& s = setup();
  chan_list_rec& r = FCSmod[0].chan[0];
  (void)calculate_mt(&FCSmod[0], 0, 0, 0, 0);
  const std::vector<uint32_t> got(r.mcs_trace, r.mcs_trace + r.mcs_bins);
  std::vector<uint32_t> want = plain_mcs(s, r.mcs_bin_width);
  want.resize(got.size(), 0);
  if (got != want) state.SkipWithError("MCS trace differs from the plain count");
  for (auto _ : state) benchmark::DoNotOptimize(calculate_mt(&FCSmod[0], 0, 0, 0, 0));
  rate(state);
}

// The bounds: one increment per photon over bins worked out before the timing (FIDA: the
// photons of each interval; FILDA: the micro times of each interval; MCS: the photons of each
// bin), the counting any walk does once it knows where each photon goes.
struct Bins {
  std::vector<uint32_t> of;  // the interval or bin of each photon
  uint32_t count = 0;
};
Bins bins_of(const Setup& s, uint64_t w, bool by_end) {
  Bins b;
  b.of.resize(s.d.size());
  uint64_t t = 0;
  for (size_t j = 0; j < s.d.size(); ++j) {
    const uint64_t before = t;
    t += s.d[j];
    b.of[j] = static_cast<uint32_t>((by_end ? t : before) / w);
  }
  b.count = b.of.back() + 1;
  return b;
}

void BM_fida_bound(benchmark::State& state) {
  const Setup& s = setup();
  const Bins b = bins_of(s, interval_ticks(&FCSmod[0], kIntervalMs, true, 0), false);
  std::vector<uint32_t> n(b.count, 0);
  for (auto _ : state) {
    for (uint32_t k : b.of) ++n[k];
    benchmark::DoNotOptimize(n.data());
    benchmark::ClobberMemory();
  }
  rate(state);
}

void BM_filda_bound(benchmark::State& state) {
  const Setup& s = setup();
  const Bins b = bins_of(s, interval_ticks(&FCSmod[0], kIntervalMs, false, 0), false);
  std::vector<uint32_t> sum(b.count, 0);
  for (auto _ : state) {
    for (size_t j = 0; j < b.of.size(); ++j) sum[b.of[j]] += s.adc[j];
    benchmark::DoNotOptimize(sum.data());
    benchmark::ClobberMemory();
  }
  rate(state);
}

void BM_mcs_bound(benchmark::State& state) {
  const Setup& s = setup();
  const Bins b = bins_of(s, interval_ticks(&FCSmod[0], kMcsBinMs, true, 0), true);
  std::vector<uint32_t> trace(std::min<uint32_t>(b.count, kMcsMaxBins), 0);
  for (auto _ : state) {
    for (uint32_t k : b.of)
      if (k < trace.size()) ++trace[k];
    benchmark::DoNotOptimize(trace.data());
    benchmark::ClobberMemory();
  }
  rate(state);
}

}  // namespace

BENCHMARK(BM_plain_read)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fida)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_filda)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_mcs_trace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fida_bound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_filda_bound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_mcs_bound)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
