// The MCS-TA calculators over 50 million photons (mean spacing 40 ticks) against periodic
// triggers every 1000 ticks, sweeps of 800 ticks in 256 bins of 3 ticks, beside a
// straightforward histogram of the same photons: one pass over their absolute times with the
// latest trigger found by a running index and one 64-bit division per photon. Both
// calculators are checked once against it (with sweeps shorter than the trigger period the two
// rules bin alike); the counters give photons per second. The image pass of a FIFO image run
// (20 million photons with a pixel word each, counted into the channel's MCS image under the
// result lock) stands beside a straightforward image histogram of the same photons.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "app/analysis/calc_shared.h"
#include "app/analysis/mcsta_histograms.h"
#include "app/analysis/photon_state.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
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

// A slot with photon channel 0 and the trigger channel, the sweeps and bins above.
void prepare_slot(fcs_module_state* st) {
  st->chan = static_cast<chan_list_rec*>(std::calloc(8, sizeof(chan_list_rec)));
  st->used_chan = static_cast<int32_t*>(std::calloc(4, sizeof(int32_t)));
  st->used_chan[0] = 0;
  st->no_of_used_chan = 1;
  st->mcsta_ref_chan = kTrig;
  st->mcsta_points = kBins;
  st->mcsta_period = kWidth;
  st->mcsta_ticks = kSweep;
  st->mcsta_ticks2 = 0;
  st->mcsta_width = 0.0;
}
void free_slot(fcs_module_state* st) {
  std::free(st->chan[0].diff_list);
  std::free(st->chan[kTrig].diff_list);
  std::free(st->chan[0].decay_carry);
  std::free(st->chan);
  std::free(st->used_chan);
  st->chan = nullptr;
  st->used_chan = nullptr;
}

// Trigger distances of kPeriod ticks past the last photon at `t` (their times into *abs), held
// by the caller.
uint32_t* periodic_triggers(int64_t t, std::vector<int64_t>* abs, uint32_t* nt) {
  *nt = uint32_t(t / kPeriod + 2);
  auto* q = static_cast<uint32_t*>(std::malloc(size_t(*nt) * sizeof(uint32_t)));
  for (uint32_t k = 0; k < *nt; ++k) {
    q[k] = uint32_t(kPeriod);
    abs->push_back(int64_t(k + 1) * kPeriod);
  }
  return q;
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
    prepare_slot(&st);
    std::mt19937 rng(64);
    auto* p = static_cast<uint32_t*>(std::malloc(size_t(kPhotons) * sizeof(uint32_t)));
    int64_t t = 0;
    for (uint32_t k = 0; k < kPhotons; ++k) {
      p[k] = uint32_t(rng() % (kMaxGap + 1));
      t += p[k];
    }
    uint32_t nt = 0;
    uint32_t* q = periodic_triggers(t, &trig_abs, &nt);
    hold_list(&st.chan[0], p, kPhotons);
    hold_list(&st.chan[kTrig], q, nt);
  }
  ~Setup() {
    free_slot(&FCSmod[0]);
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

// The image run on slot 1: photon channel 0 with two-word entries (distance, pixel word of a
// 32 x 32 image, one photon in 17 without a pixel), the same periodic triggers.
constexpr uint32_t kImagePhotons = 20000000;
constexpr int kImageX = 32, kImageY = 32;
constexpr uint32_t kNoPixel = 0xFFFFFFFFu;

struct ImageSetup {
  std::vector<int64_t> trig_abs;
  ImageSetup() {
    max_fifo_rchan = 4;
    fcs_module_state& st = FCSmod[1];
    prepare_slot(&st);
    st.mimg_size = kImageX * kImageY * kBins;
    std::mt19937 rng(51);
    auto* p = static_cast<uint32_t*>(std::malloc(size_t(kImagePhotons) * 2 * sizeof(uint32_t)));
    int64_t t = 0;
    for (uint32_t k = 0; k < kImagePhotons; ++k) {
      p[2 * k] = uint32_t(rng() % (kMaxGap + 1));
      t += p[2 * k];
      const uint32_t r = rng();
      p[2 * k + 1] = r % 17 == 0 ? kNoPixel : (r >> 8) % kImageY << 16 | (r >> 16) % kImageX;
    }
    uint32_t nt = 0;
    uint32_t* q = periodic_triggers(t, &trig_abs, &nt);
    hold_list(&st.chan[0], p, kImagePhotons);
    st.chan[0].list_words = 2;
    hold_list(&st.chan[kTrig], q, nt);
  }
  ~ImageSetup() { free_slot(&FCSmod[1]); }
};

ImageSetup& image_setup() {
  static ImageSetup s;
  return s;
}

// The straightforward image histogram: each photon against the latest trigger at or before it,
// counted into its pixel's cell.
std::vector<uint16_t> plain_image(const ImageSetup& s) {
  std::vector<uint16_t> img(size_t(kImageX) * kImageY * kBins, 0);
  const uint32_t* d = FCSmod[1].chan[0].diff_list;
  const int64_t* tr = s.trig_abs.data();
  const size_t nt = s.trig_abs.size();
  const uint64_t width = FCSmod[1].mcsta_period;
  size_t k = 0;
  int64_t t = 0;
  for (uint32_t i = 0; i < kImagePhotons; ++i) {
    t += d[2 * i];
    const uint32_t pos = d[2 * i + 1];
    if (t < tr[0] || pos == kNoPixel) continue;
    while (k + 1 < nt && tr[k + 1] <= t) ++k;
    const int64_t x = t - tr[k];
    if (x >= kSweep) continue;
    const uint64_t bin = uint64_t(x) / width;
    if (bin >= uint64_t(kBins)) continue;
    uint16_t& c = img[(size_t(pos >> 16) * kImageX + (pos & 0xFFFF)) * kBins + bin];
    if (c != 0xFFFF) ++c;
  }
  return img;
}

void image_run_globals() {
  fifo_image_mode = 1;
  max_imgx = kImageX;
  max_imgy = kImageY;
  measure_in_progress = 0;
  no_diff_lists_files = 0;
}

void BM_plain_image(benchmark::State& state) {
  ImageSetup& s = image_setup();
  for (auto _ : state) benchmark::DoNotOptimize(plain_image(s));
  state.counters["photons_per_s"] = benchmark::Counter(
      double(kImagePhotons) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_calculate_mcsta_img_image(benchmark::State& state) {
  ImageSetup& s = image_setup();
  image_run_globals();
  fcs_module_state& st = FCSmod[1];
  const std::vector<uint16_t> want = plain_image(s);
  // checked once against the straightforward image
  if (calculate_mcsta_img(&st, 1, 0, 0, 0) != 0 || mcs_img_buffer[1].empty() ||
      mcs_img_buffer[1][0] != want) {
    state.SkipWithError("the image differs from the straightforward one");
    fifo_image_mode = 0;
    return;
  }
  for (auto _ : state) {
    st.chan[0].mimg_pos = 0;  // a fresh image from the lists' start
    benchmark::DoNotOptimize(calculate_mcsta_img(&st, 1, 0, 0, 0));
  }
  fifo_image_mode = 0;
  state.counters["photons_per_s"] = benchmark::Counter(
      double(kImagePhotons) * double(state.iterations()), benchmark::Counter::kIsRate);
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
BENCHMARK(BM_plain_image)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_calculate_mcsta_img_image)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
