// The EVT decay curves (TCSPC and multiscaler emulation) on Poisson photons at a mean spacing
// of 80 ticks against a reference event every 150 ticks, TAC range 150 ticks in 256 time bins,
// beside a plain read of the same number of 32-bit list words. Each curve is checked once
// against a straightforward version; the counters give list entries (photons and references)
// per second; the calculations run as the program runs them and on one thread. Two bounds
// beside them: one histogram increment per entry over precomputed bins,
// and the TCSPC curve by the calculation's merge batches alone, stage by stage.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <random>
#include <vector>

#include "app/analysis/channel_lists.h"
#include "app/analysis/decay_calc.h"
#include "app/analysis/decay_merge.h"
#include "app/analysis/decay_threads.h"
#include "app/analysis/photon_state.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/photon_buffers.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"

namespace {

using namespace tpxm;

constexpr size_t kPhotons = 1000000;
constexpr double kMeanTicks = 80.0;
constexpr uint64_t kRefPeriod = 150;
constexpr uint64_t kRange = 150;
constexpr int kBins = 256;

struct Setup {
  std::vector<int64_t> tp, tr;
  std::vector<uint32_t> disp;
  std::vector<uint32_t> words;  // the plain-read baseline
  Setup() {
    syst_params = create_parameter_set(syst_params, "system_parameters", syst_par_table.data(),
                                       syst_par_strings.data(), syst_discrete_table.data(),
                                       no_of_syst_parameters);
    max_fifo_rchan = 4;
    block_length = kBins;
    disp.assign(size_t(max_fifo_rchan) * (kBins + 2), 0);
    fifo_disp_buffer[0] = disp.data();
    disp_buf_size = uint32_t(disp.size() * sizeof(uint32_t));
    fcs_module_state& st = FCSmod[0];
    st.chan = static_cast<chan_list_rec*>(std::calloc(8, sizeof(chan_list_rec)));
    st.used_chan = static_cast<int32_t*>(std::calloc(4, sizeof(int32_t)));
    st.used_chan[0] = 0;
    st.used_chan[1] = 1;
    st.no_of_used_chan = 2;
    st.mt_clock = 1;
    st.time_unit = 1e-10;
    st.decay_range = double(read_parameter(syst_params, SP_TAC_R).f);
    st.decay_width = double(read_parameter(syst_params, SP_TAC_OF).f) * 0.01;
    st.decay_ticks = kRange;
    st.decay_ticks2 = 0;
    st.decay_period = std::max<uint64_t>(kRange / kBins, 1);

    std::mt19937_64 rng(11);
    std::exponential_distribution<double> gap(1.0 / kMeanTicks);
    double t = 0.0;
    int64_t last = 0;
    for (int c = 0; c < 2; ++c) st.chan[c].low_water = kLowWaterUnset;
    for (size_t k = 0; k < kPhotons; ++k) {
      const auto now = int64_t(t += gap(rng));
      (void)append_list_entry(0, 0, &st.chan[0], 0, 1, false, uint64_t(now - last), 0, 0);
      words.push_back(uint32_t(now - last));
      tp.push_back(last = now);
    }
    for (int64_t r = int64_t(kRefPeriod); r <= last + int64_t(kRefPeriod); r += int64_t(kRefPeriod)) {
      (void)append_list_entry(0, 1, &st.chan[1], 0, 1, false, kRefPeriod, 0, 0);
      words.push_back(uint32_t(kRefPeriod));
      tr.push_back(r);
    }
    measure_in_progress = 0;  // every call recomputes the whole lists
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

// Straightforward TCSPC: each photon against the first reference event at or after it that
// follows the current one.
std::vector<uint32_t> plain_tcspc(const Setup& s) {
  std::vector<uint32_t> h(kBins, 0);
  const uint64_t bt = FCSmod[0].decay_period;
  size_t k = 0;
  int64_t cur = 0;
  for (int64_t p : s.tp) {
    if (p < cur) continue;
    const auto it = std::lower_bound(s.tr.begin() + long(k), s.tr.end(), p);
    if (it == s.tr.end()) break;
    k = size_t(it - s.tr.begin()) + 1;
    cur = *it;
    const int64_t d = cur - p;
    if (d <= int64_t(kRange)) {
      const uint64_t t = uint64_t(int64_t(kRange) - d) / bt;
      if (t < kBins) ++h[t];
    }
  }
  return h;
}

// Straightforward multiscaler: with references strictly periodic at the range, every photon
// from the first reference event on lies in the sweep of the last event at or before it.
std::vector<uint32_t> plain_msc(const Setup& s) {
  std::vector<uint32_t> h(kBins, 0);
  const uint64_t bt = FCSmod[0].decay_period;
  for (int64_t p : s.tp) {
    if (p < s.tr.front()) continue;
    const auto it = std::upper_bound(s.tr.begin(), s.tr.end(), p) - 1;
    const uint64_t t = uint64_t(p - *it) / bt;
    if (t < kBins) ++h[t];
  }
  return h;
}

std::vector<uint32_t> curve() {
  const uint32_t* c = FCSmod[0].chan[0].decay_hist;
  return {c, c + kBins};
}

uint64_t walked() {
  const chan_list_rec& r = FCSmod[0].chan[0];
  return uint64_t(r.decay_pos) + r.decay_skipped + r.decay_pos2;
}

void run(benchmark::State& state, int (*calc)(int, int, int, int, int),
         std::vector<uint32_t> (*plain)(const Setup&), bool tail_left) {
  Setup& s = setup();
  chan_list_rec& r = FCSmod[0].chan[0];
  r.decay_pos = r.decay_pos2 = 0;
  if (calc(0, 0, 1, 0, 0) != 0) {
    state.SkipWithError("the calculation failed");
    return;
  }
  std::vector<uint32_t> want = plain(s);
  std::vector<uint32_t> got = curve();
  // the multiscaler leaves the last few entries of a list for a later call
  const auto sum = [](const std::vector<uint32_t>& v) {
    return std::accumulate(v.begin(), v.end(), uint64_t{0});
  };
  if (tail_left ? sum(want) - sum(got) > 40 : got != want) {
    state.SkipWithError("the curves differ");
    return;
  }
  const uint64_t entries = walked();
  for (auto _ : state) {
    r.decay_pos = r.decay_pos2 = 0;
    benchmark::DoNotOptimize(calc(0, 0, 1, 0, 0));
  }
  state.counters["entries_per_s"] =
      benchmark::Counter(double(entries) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The calculations as the program calls them (the threads of the machine share large
// portions), and on the calling thread alone.
void BM_tcspc_decay(benchmark::State& state) { run(state, calculate_tcspc_decay, plain_tcspc, false); }
void BM_msc_decay(benchmark::State& state) { run(state, calculate_msc_decay, plain_msc, true); }
void BM_tcspc_decay_single(benchmark::State& state) {
  decay_threads = 1;
  run(state, calculate_tcspc_decay, plain_tcspc, false);
  decay_threads = 0;
}
void BM_msc_decay_single(benchmark::State& state) {
  decay_threads = 1;
  run(state, calculate_msc_decay, plain_msc, true);
  decay_threads = 0;
}

// M: a plain read of as many 32-bit words as both lists hold.
void BM_plain_read(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    uint64_t acc = 0;
    for (uint32_t w : s.words) acc += w;
    benchmark::DoNotOptimize(acc);
  }
  state.counters["entries_per_s"] = benchmark::Counter(
      double(s.words.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The least work of either curve: one histogram increment per list entry over bins computed
// beforehand (the photons' TCSPC bins; references and uncounted photons into spare words that
// take turns, as the calculations' own counting does).
void BM_decay_bound(benchmark::State& state) {
  Setup& s = setup();
  constexpr uint32_t kSpare = 16;
  std::vector<uint32_t> bins;
  const uint64_t bt = FCSmod[0].decay_period;
  size_t k = 0;
  int64_t cur = 0;
  for (int64_t p : s.tp) {
    uint32_t b = kBins + uint32_t(bins.size() % kSpare);
    if (p >= cur) {
      const auto it = std::lower_bound(s.tr.begin() + long(k), s.tr.end(), p);
      if (it != s.tr.end()) {
        k = size_t(it - s.tr.begin()) + 1;
        cur = *it;
        const uint64_t t = uint64_t(int64_t(kRange) - (cur - p)) / bt;
        if (cur - p <= int64_t(kRange) && t < kBins) b = uint32_t(t);
      }
    }
    bins.push_back(b);
  }
  while (bins.size() < s.words.size()) bins.push_back(kBins + uint32_t(bins.size() % kSpare));
  std::vector<uint32_t> h(kBins + kSpare, 0);
  for (auto _ : state) {
    for (uint32_t b : bins) ++h[b];
    benchmark::DoNotOptimize(h.data());
    benchmark::ClobberMemory();
  }
  state.counters["entries_per_s"] = benchmark::Counter(
      double(bins.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The TCSPC curve by merge batches alone, stage by stage: 1 photon and reference times, 2 and
// the merge with the offsets packed, 3 and their counting into the sub-histograms, 4 and the
// walk of the photons on reference events (the whole curve, checked against plain_tcspc). The
// photons after the last full batch are walked plainly.
bool merge_curve(const Setup& s, int stages, MergeScratch* sc, std::vector<uint32_t>* sub,
                 std::vector<uint32_t>* h) {
  const uint32_t* e = s.words.data();
  const uint32_t* r = s.words.data() + kPhotons;
  const auto nr = uint32_t(s.words.size() - kPhotons);
  const uint64_t bt = FCSmod[0].decay_period;
  const TickDivider div = make_tick_divider(bt, kRange);
  const uint64_t below = std::min<uint64_t>(kRange + 1, kBins * bt);
  constexpr uint32_t kStride = kBins + 8;
  std::fill(sub->begin(), sub->end(), 0u);
  int64_t d = 0;
  uint32_t i = 0, j = 0;
  while (kPhotons - i >= kMergePhotons) {
    const TcspcMergeIn in{e + i, r + j, nr - j, d, 0, int64_t(kRange), 0, below};
    if (!tcspc_merge_times(in, sc)) return false;
    TcspcMergeOut out{};
    if (stages >= 2) {
      uint32_t last_ref = 0;
      const uint32_t starts = tcspc_merge_rank(in, sc, &last_ref);
      if (stages >= 3) merge_count(*sc, div, sub->data(), kStride);
      if (stages >= 4) tcspc_merge_fix(in, *sc, div, last_ref, starts, sub->data(), &out);
      else out = {int64_t(sc->ref[last_ref]) - sc->ph[kMergePhotons - 1], last_ref, true, starts};
    } else {
      // the times alone: the walk continues at the batch's last reference event
      out = {int64_t(sc->ref[sc->nref - 1]) - sc->ph[kMergePhotons - 1], sc->nref - 1, true, 0};
    }
    d = out.d;
    j += out.refs_used;
    i += kMergePhotons;
  }
  h->assign(kBins, 0);
  for (uint32_t q = 0; q < kMergeSubHists; ++q)
    for (int t = 0; t < kBins; ++t) (*h)[size_t(t)] += (*sub)[q * kStride + size_t(t)];
  // the rest plainly: cur is the current event's time, the last photon's at 0
  int64_t p = 0, cur = d;
  for (; i < kPhotons; ++i) {
    p += e[i];
    if (cur > p) continue;
    do {
      if (j >= nr) return true;
      cur += r[j++];
    } while (cur < p);
    const int64_t dd = cur - p;
    if (dd <= int64_t(kRange) && uint64_t(int64_t(kRange) - dd) / bt < kBins)
      ++(*h)[uint64_t(int64_t(kRange) - dd) / bt];
  }
  return true;
}

void BM_decay_kernel_bound(benchmark::State& state) {
  Setup& s = setup();
  const int stages = int(state.range(0));
  MergeScratch sc;
  std::vector<uint32_t> sub(kMergeSubHists * (kBins + 8)), h;
  if (!decay_merge_available() || !merge_curve(s, 4, &sc, &sub, &h)) {
    state.SkipWithError("the merge does not run here");
    return;
  }
  if (h != plain_tcspc(s)) {
    state.SkipWithError("the curves differ");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(merge_curve(s, stages, &sc, &sub, &h));
    benchmark::ClobberMemory();
  }
  state.counters["entries_per_s"] = benchmark::Counter(
      double(s.words.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_decay_kernel_bound)->DenseRange(1, 4)->Unit(benchmark::kMillisecond);
// real time: the threaded calculations spend the time of several threads
BENCHMARK(BM_plain_read)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_tcspc_decay)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_msc_decay)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_tcspc_decay_single)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_msc_decay_single)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_decay_bound)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
