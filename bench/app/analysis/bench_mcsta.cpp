// The MCS-TA calculators over 50 million photons (mean spacing 40 ticks) against periodic
// triggers every 1000 ticks, sweeps of 800 ticks in 256 bins of 3 ticks, beside a
// straightforward histogram of the same photons: one pass over their absolute times with the
// latest trigger found by a running index and one 64-bit division per photon. Both
// calculators are checked once against it (with sweeps shorter than the trigger period the two
// rules bin alike); the counters give photons per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "app/analysis/calc_shared.h"
#include "app/analysis/mcsta_histograms.h"
#include "app/analysis/photon_state.h"
#include "app/measure/measure_state.h"
#include "app/params/system_setter.h"

namespace {

using namespace tpxm;

constexpr uint32_t kPhotons = 50000000;
constexpr uint32_t kMaxGap = 80;
constexpr int64_t kPeriod = 1000;
constexpr int64_t kSweep = 800;
constexpr uint64_t kWidth = 3;
constexpr int32_t kBins = 256;
constexpr int kTrig = 4;  // the trigger marker's record: max_fifo_rchan + 0

// A list of `n` one-word entries held in memory, as the analysis leaves it.
void hold_list(chan_list_rec* r, uint32_t* words, uint32_t n) {
  r->diff_list = words;
  r->list_size = n;
  r->list_words = 1;
  r->list_cnt = n;
  r->list_base = 0;
  r->photon_cnt = n;
}

struct Setup {
  std::vector<uint32_t>* phot = nullptr;  // photon distances (owned by the channel record)
  std::vector<int64_t> trig_abs;          // trigger times
  Setup() {
    max_fifo_rchan = 4;
    fifo_image_mode = 0;
    measure_in_progress = 0;  // every call recalculates from the lists' start
    no_diff_lists_files = 0;
    fcs_module_state& st = FCSmod[0];
    st.chan = static_cast<chan_list_rec*>(std::calloc(8, sizeof(chan_list_rec)));
    st.used_chan = static_cast<int32_t*>(std::calloc(4, sizeof(int32_t)));
    st.used_chan[0] = 0;
    st.no_of_used_chan = 1;
    st.mcsta_ref_chan = kTrig;
    st.mcsta_points = kBins;
    st.mcsta_period = kWidth;
    st.decay_ticks = kSweep;
    st.decay_ticks2 = 0;
    st.decay_width = 0.0;
    std::mt19937 rng(64);
    auto* p = static_cast<uint32_t*>(std::malloc(size_t(kPhotons) * sizeof(uint32_t)));
    int64_t t = 0;
    for (uint32_t k = 0; k < kPhotons; ++k) {
      p[k] = uint32_t(rng() % (kMaxGap + 1));
      t += p[k];
    }
    const auto nt = uint32_t(t / kPeriod + 2);
    auto* q = static_cast<uint32_t*>(std::malloc(size_t(nt) * sizeof(uint32_t)));
    for (uint32_t k = 0; k < nt; ++k) {
      q[k] = uint32_t(kPeriod);
      trig_abs.push_back(int64_t(k + 1) * kPeriod);
    }
    hold_list(&st.chan[0], p, kPhotons);
    hold_list(&st.chan[kTrig], q, nt);
  }
  ~Setup() {
    fcs_module_state& st = FCSmod[0];
    std::free(st.chan[0].diff_list);
    std::free(st.chan[kTrig].diff_list);
    std::free(st.chan[0].decay_carry);
    std::free(st.chan);
    std::free(st.used_chan);
    st.chan = nullptr;
    st.used_chan = nullptr;
    mcsta_reset();
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

// The straightforward histogram: each photon against the latest trigger at or before it.
std::vector<uint32_t> plain_hist(const Setup& s) {
  std::vector<uint32_t> h(kBins, 0);
  const uint32_t* d = FCSmod[0].chan[0].diff_list;
  const int64_t* tr = s.trig_abs.data();
  const size_t nt = s.trig_abs.size();
  const uint64_t width = FCSmod[0].mcsta_period;  // a division at run time, as in the walk
  size_t k = 0;
  int64_t t = 0;
  for (uint32_t i = 0; i < kPhotons; ++i) {
    t += d[i];
    if (t < tr[0]) continue;
    while (k + 1 < nt && tr[k + 1] <= t) ++k;
    const int64_t x = t - tr[k];
    if (x >= kSweep) continue;
    const uint64_t bin = uint64_t(x) / width;
    if (bin < uint64_t(kBins)) ++h[bin];
  }
  return h;
}

void run(benchmark::State& state, int (*calc)(fcs_module_state*, int, int, int, int)) {
  Setup& s = setup();
  // checked once against the straightforward histogram
  const std::vector<uint32_t> want = plain_hist(s);
  if (calc(&FCSmod[0], 0, 0, 0, 0) != 0 ||
      std::memcmp(mcsta_histogram(&FCSmod[0].chan[0]), want.data(), kBins * sizeof(uint32_t)) != 0) {
    state.SkipWithError("the histogram differs from the straightforward one");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(calc(&FCSmod[0], 0, 0, 0, 0));
  state.counters["photons_per_s"] =
      benchmark::Counter(double(kPhotons) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_plain_histogram(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) benchmark::DoNotOptimize(plain_hist(s));
  state.counters["photons_per_s"] =
      benchmark::Counter(double(kPhotons) * double(state.iterations()), benchmark::Counter::kIsRate);
}
void BM_calculate_mcsta(benchmark::State& state) { run(state, calculate_mcsta); }
void BM_calculate_mcsta_img(benchmark::State& state) { run(state, calculate_mcsta_img); }

BENCHMARK(BM_plain_histogram)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_calculate_mcsta)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_calculate_mcsta_img)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
