// FIDA and FILDA histograms against references from the absolute photon times, in one call and
// over random portions, with the cases of the walk's edges, dense intervals and full-range micro
// times, the widths, the replay gate and the failures.
#include "app/analysis/fida_filda.h"
#include "app/analysis/mcs_trace.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>

#include "common/limits.h"
#include "platform/ui/ui.h"
#include "tests/app/analysis/count_fixture.h"

namespace tpxm_test {
namespace {

using tpxm::calculate_fida;
using tpxm::calculate_filda;

constexpr int kSlot = 1;

class FidaTest : public CountFixture {
 protected:
  tpxm::fcs_module_state& st() { return tpxm::FCSmod[kSlot]; }
  tpxm::chan_list_rec& ch0() { return rec(kSlot, 0); }
  void set_fida(uint64_t w) { tpxm::HSTpar[tpxm::kHstFida].time_par = ms_of(w, true); }
  void set_filda(uint64_t w) { tpxm::HSTpar[tpxm::kHstFilda].time_par = ms_of(w, false); }
  std::vector<double> fida() const {
    const tpxm::chan_list_rec& r = tpxm::FCSmod[kSlot].chan[0];
    return {r.fida_hist, r.fida_hist + r.fida_used};
  }
  std::vector<double> filda() const {
    const tpxm::chan_list_rec& r = tpxm::FCSmod[kSlot].chan[0];
    return {r.filda_hist, r.filda_hist + tpxm::kFildaBins};
  }
  // FIDA of the intervals closed.
  static std::vector<double> fida_ref(const IntervalRef& r) {
    std::vector<double> h;
    for (uint64_t k = 0; k < r.closed; ++k) {
      if (h.size() <= r.count[k]) h.resize(r.count[k] + 1, 0.0);
      h[r.count[k]] += 1.0;
    }
    return h;
  }
  static std::vector<double> filda_ref(const IntervalRef& r, uint32_t a) {
    std::vector<double> h(tpxm::kFildaBins, 0.0);
    for (uint64_t k = 0; k < r.closed; ++k) {
      if (r.count[k] == 0) continue;
      const auto mean =
          uint32_t(qd::round_fraction(double(r.adc_sum[k]) / double(r.count[k])));
      if (mean < a) h[mean] += 1.0;
    }
    return h;
  }
};

// Poisson photons with now and then a gap of several intervals.
Dists gappy_stream(uint64_t seed, size_t n, double mean, uint64_t gap) {
  Dists d = poisson_stream(seed, n, mean);
  for (size_t i = 97; i < n; i += 1301) d[i] += gap * (1 + i % 5);
  return d;
}

enum class Feed { kOneCall, kPortions, kSmallBlocks };

class FidaStreams : public FidaTest, public ::testing::WithParamInterface<Feed> {};

TEST_P(FidaStreams, EqualReferenceFromAbsoluteTimes) {
  const Feed how = GetParam();
  count_slot(kSlot);
  tpxm::block_length = 1024;
  const uint64_t w = 53;
  set_fida(w);
  set_filda(w);
  const size_t n = 40000;
  const Dists d = gappy_stream(17, n, 7.0, 3 * w);
  const Adcs adc = random_adcs(4, n, 1100);  // some means fall beyond the 1024 channels
  if (how == Feed::kSmallBlocks) tpxm::calc_block_limit = 777;
  if (how == Feed::kPortions) {
    std::mt19937 rng(12);
    for (size_t fed = 0; fed < n;) {
      const size_t next = std::min(n, fed + 1 + rng() % 2500);
      feed_adc(kSlot, 0, d, adc, fed, next);
      fed = next;
      if (fed < 2) continue;
      ASSERT_EQ(calculate_fida(&st(), kSlot, 0, 0, 0), 0);
      ASSERT_EQ(calculate_filda(&st(), kSlot, 0, 0, 0), 0);
      const Dists part(d.begin(), d.begin() + long(fed));
      const IntervalRef r = intervals_of(part, {}, w);
      ASSERT_EQ(fida(), fida_ref(r)) << fed;
      ASSERT_EQ(ch0().fida_acc, r.acc);
    }
  } else {
    feed_adc(kSlot, 0, d, adc);
    ASSERT_EQ(calculate_fida(&st(), kSlot, 0, 0, 0), 0);
    ASSERT_EQ(calculate_filda(&st(), kSlot, 0, 0, 0), 0);
  }
  const IntervalRef r = intervals_of(d, adc, w);
  EXPECT_EQ(fida(), fida_ref(r));
  EXPECT_EQ(filda(), filda_ref(r, 1024));
  EXPECT_EQ(ch0().fida_pos, n);
  EXPECT_EQ(ch0().filda_pos, n);
  // photons consumed = photons in closed intervals + the open one; intervals = entries
  double photons = 0.0, intervals = 0.0;
  const auto h = fida();
  for (size_t k = 0; k < h.size(); ++k) {
    photons += double(k) * h[k];
    intervals += h[k];
  }
  EXPECT_EQ(photons + ch0().fida_cnt, double(n));
  EXPECT_EQ(intervals, double(r.closed));
  EXPECT_EQ(ch0().fida_acc, r.acc);
  EXPECT_EQ(ch0().filda_acc, r.acc);

  // after the run a call restarts and recalculates the same histograms
  const auto run_fida = fida();
  const auto run_filda = filda();
  tpxm::measure_in_progress = 0;
  ASSERT_EQ(calculate_fida(&st(), kSlot, 0, 0, 0), 0);
  ASSERT_EQ(calculate_filda(&st(), kSlot, 0, 0, 0), 0);
  EXPECT_EQ(fida(), run_fida);
  EXPECT_EQ(filda(), run_filda);
}

INSTANTIATE_TEST_SUITE_P(Feeds, FidaStreams,
                         ::testing::Values(Feed::kOneCall, Feed::kPortions, Feed::kSmallBlocks));

// Dense intervals (around a window of 16 and of 32 photons, and beyond) with micro times over
// the whole range, in one call and in portions whose last blocks end where the micro times end.
struct DenseCase {
  const char* name;
  double mean;       // ticks between photons (intervals of 53)
  uint32_t portion;  // entries a portion (0: the default)
};

class FildaDense : public FidaTest, public ::testing::WithParamInterface<DenseCase> {};

TEST_P(FildaDense, EqualsTheReferenceFromTheMicroTimes) {
  const DenseCase& c = GetParam();
  count_slot(kSlot);
  tpxm::block_length = 4096;
  const uint64_t w = 53;
  set_filda(w);
  const size_t n = 30000;
  const Dists d = poisson_stream(21, n, c.mean);
  Adcs adc(n);
  std::mt19937 rng(5);
  for (auto& a : adc) a = uint16_t(rng() % 37 == 0 ? 65535 - rng() % 100 : rng() % 4096);
  if (c.portion != 0) tpxm::calc_block_limit = c.portion;
  feed_adc(kSlot, 0, d, adc);
  ASSERT_EQ(calculate_filda(&st(), kSlot, 0, 0, 0), 0);
  const IntervalRef r = intervals_of(d, adc, w);
  EXPECT_EQ(filda(), filda_ref(r, 4096));
  EXPECT_EQ(ch0().filda_acc, r.acc);
  EXPECT_EQ(ch0().filda_pos, n);
}

INSTANTIATE_TEST_SUITE_P(
    Densities, FildaDense,
    ::testing::Values(DenseCase{"AboutFourteenAnInterval", 53.0 / 14, 0},
                      DenseCase{"AboutThirtyAnInterval", 53.0 / 30, 0},
                      DenseCase{"FortyAndMore", 1.2, 0},
                      DenseCase{"InSmallPortions", 53.0 / 20, 777},
                      DenseCase{"InPortionsOfABlockAndAFew", 53.0 / 20, 2048 + 5}),
    [](const auto& info) { return std::string(info.param.name); });

struct WalkCase {
  const char* name;
  Dists d;
  std::vector<double> hist;  // fida_hist[0 .. fida_used)
  uint64_t acc;
  uint32_t cnt;
};

class FidaWalk : public FidaTest, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(FidaWalk, RecordsTheIntervals) {
  const WalkCase& c = GetParam();
  count_slot(kSlot);
  set_fida(5);
  feed(kSlot, 0, c.d);
  ASSERT_EQ(calculate_fida(&st(), kSlot, 0, 0, 0), 0);
  EXPECT_EQ(ch0().fida_bin_ticks, 5u);
  EXPECT_EQ(fida(), c.hist);
  EXPECT_EQ(ch0().fida_acc, c.acc);
  EXPECT_EQ(ch0().fida_cnt, c.cnt);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FidaWalk,
    ::testing::Values(WalkCase{"ThreeThreeThreeThree", {3, 3, 3, 3}, {0, 0, 2}, 2, 0},
                      // the second distance also completes a further interval, recorded later
                      WalkCase{"TwoTwelve", {2, 12}, {0, 0, 1}, 9, 0},
                      WalkCase{"OnTheEnd", {5, 5, 1}, {0, 2}, 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FidaTest, AnIntervalPassedOverIsRecordedEmptyBeforeTheNextPhoton) {
  count_slot(kSlot);
  set_fida(5);
  const Dists d{2, 12, 1};
  feed(kSlot, 0, d, 0, 2);
  ASSERT_EQ(calculate_fida(&st(), kSlot, 0, 0, 0), 0);
  feed(kSlot, 0, d, 2, 3);
  ASSERT_EQ(calculate_fida(&st(), kSlot, 0, 0, 0), 0);
  // 2 photons, then the interval passed over (empty), then the third photon's interval
  EXPECT_EQ(fida(), (std::vector<double>{1, 1, 1}));
  EXPECT_EQ(ch0().fida_acc, 0u);
  EXPECT_EQ(ch0().fida_cnt, 0u);
  // no new photon: nothing to do
  EXPECT_EQ(calculate_fida(&st(), kSlot, 0, 0, 0), -1);
  EXPECT_EQ(fida(), (std::vector<double>{1, 1, 1}));
}

struct MeanCase {
  const char* name;
  Adcs adc;
  int entry;  // -1: nothing recorded
};

class FildaMeans : public FidaTest, public ::testing::WithParamInterface<MeanCase> {};

TEST_P(FildaMeans, CountsTheRoundedMean) {
  const MeanCase& c = GetParam();
  count_slot(kSlot);
  tpxm::block_length = 12;
  set_filda(10);
  Dists d(c.adc.size(), 1);
  d.back() = 10;  // closes the interval
  feed_adc(kSlot, 0, d, c.adc);
  ASSERT_EQ(calculate_filda(&st(), kSlot, 0, 0, 0), 0);
  EXPECT_EQ(ch0().filda_bin_ticks, 10u);
  std::vector<double> want(tpxm::kFildaBins, 0.0);
  if (c.entry >= 0) want[size_t(c.entry)] = 1.0;
  EXPECT_EQ(filda(), want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FildaMeans,
    ::testing::Values(MeanCase{"HalfRoundsDown", {10, 11}, 10}, MeanCase{"TenElevenEleven", {10, 11, 11}, 11},
                      MeanCase{"MeanAtTheChannelCount", {12, 12}, -1},
                      MeanCase{"BelowIt", {11, 12}, 11}),
    [](const auto& info) { return std::string(info.param.name); });

// Widths and distances beyond 32 bits: the FILDA accumulator sums in 64 bits.
TEST_F(FidaTest, LongDistancesAndWidthsBeyondThirtyTwoBits) {
  count_slot(kSlot);
  tpxm::block_length = 4096;
  tpxm::HSTpar[tpxm::kHstFida].time_par = 300000.0f;   // 6e9 ticks
  tpxm::HSTpar[tpxm::kHstFilda].time_par = 300000.0f;
  Dists d = poisson_stream(44, 3000, 1e7);
  d[100] = 0x1F0000000ull;  // 8.3e9 ticks, stored as a long distance
  d[2000] = 0x2F0000005ull;
  const Adcs adc = random_adcs(45, d.size(), 4096);
  feed_adc(kSlot, 0, d, adc);
  ASSERT_EQ(calculate_fida(&st(), kSlot, 0, 0, 0), 0);
  ASSERT_EQ(calculate_filda(&st(), kSlot, 0, 0, 0), 0);
  ASSERT_EQ(ch0().fida_bin_ticks, 6000000000u);
  ASSERT_GT(ch0().filda_bin_ticks, 0xFFFFFFFFu);
  EXPECT_EQ(fida(), fida_ref(intervals_of(d, {}, ch0().fida_bin_ticks)));
  EXPECT_EQ(filda(), filda_ref(intervals_of(d, adc, ch0().filda_bin_ticks), 4096));
  EXPECT_EQ(ch0().filda_acc, intervals_of(d, adc, ch0().filda_bin_ticks).acc);
}

// FIDA and FILDA of photons with silences of many intervals, worked out from the photons' own
// intervals: the silences are counted, not walked.
std::vector<double> fida_of_runs(const Dists& d, uint64_t w) {
  std::vector<double> h;
  auto add = [&](uint32_t c, double n) {
    if (h.size() <= c) h.resize(c + 1, 0.0);
    h[c] += n;
  };
  uint64_t t = 0, open = 0;  // the previous photon's time, the open interval
  uint32_t cnt = 0;
  for (uint64_t x : d) {
    // a photon belongs to the interval of the photon before it
    const uint64_t k = t / w;
    if (k != open) {
      add(cnt, 1.0);
      if (k - open > 1) add(0, double(k - open - 1));
      open = k;
      cnt = 0;
    }
    ++cnt;
    t += x;
  }
  if (t / w != open) {
    add(cnt, 1.0);
    if (t / w - open > 1) add(0, double(t / w - open - 1));
  }
  return h;
}

// Counts the event processing of a calculation on the user-interface thread: the walk processes
// events once per 1002 passes.
int g_pumps = 0;
const plat::ui::ViewOps kCountingView = {.capture_bitmap = nullptr,
                                         .discard_bitmap = nullptr,
                                         .save_bitmap = nullptr,
                                         .print_panels = nullptr,
                                         .pump = [] { ++g_pumps; },
                                         .wake = nullptr,
                                         .model_reset = nullptr,
                                         .bitmap_size = nullptr,
                                         .text_size = nullptr};
struct CountPumps {
  CountPumps() {
    g_pumps = 0;
    plat::ui::set_view_ops(&kCountingView);
  }
  ~CountPumps() { plat::ui::set_view_ops(nullptr); }
};

// A silence of 2^40 ticks (2^32 intervals of 256 ticks) and one of 2^30 + 7: one pass each.
TEST_F(FidaTest, ASilenceOfManyIntervalsTakesOnePass) {
  count_slot(kSlot);
  tpxm::block_length = 4096;
  const uint64_t w = 256;
  set_fida(w);
  set_filda(w);
  Dists d = poisson_stream(61, 3000, 40.0);
  d[1000] += uint64_t{1} << 40;
  d[2000] += (uint64_t{1} << 30) + 7;
  const Adcs adc = random_adcs(62, d.size(), 4096);
  feed_adc(kSlot, 0, d, adc);
  const CountPumps pumps;
  ASSERT_EQ(calculate_fida(&st(), kSlot, 0, 0, 1), 0);
  ASSERT_EQ(calculate_filda(&st(), kSlot, 0, 0, 1), 0);
  ASSERT_EQ(ch0().fida_bin_ticks, w);
  // passes bounded by the photons of both calls, not by the intervals they span
  EXPECT_LE(g_pumps, 2 * 3000 / 1002 + 2);
  const std::vector<double> want = fida_of_runs(d, w);
  EXPECT_EQ(fida(), want);
  EXPECT_GT(want[0], double(uint64_t{1} << 32));
  // FILDA: the intervals with photons, their means; the silences add nothing
  std::vector<double> filda_want(tpxm::kFildaBins, 0.0);
  {
    uint64_t t = 0, open = 0;
    uint32_t cnt = 0, sum = 0;
    auto close = [&] {
      if (cnt != 0) filda_want[size_t(qd::round_fraction(double(sum) / cnt))] += 1.0;
    };
    for (size_t j = 0; j < d.size(); ++j) {
      if (t / w != open) {
        close();
        open = t / w;
        cnt = sum = 0;
      }
      ++cnt;
      sum += adc[j];
      t += d[j];
    }
    if (t / w != open) close();
  }
  EXPECT_EQ(filda(), filda_want);
}

// Each calculation records the photons its histogram took, which the run's histogram
// descriptions store; a recalculation after the run counts them anew.
TEST_F(FidaTest, EachHistogramRecordsThePhotonsItTook) {
  count_slot(kSlot);
  tpxm::block_length = 4096;
  set_fida(100);
  set_filda(100);
  tpxm::HSTpar[tpxm::kHstMcs].time_par = ms_of(100, true);
  const Dists d = poisson_stream(71, 5000, 7.0);
  feed_adc(kSlot, 0, d, random_adcs(72, d.size(), 4096), 0, 3000);
  const struct {
    const char* name;
    int (*calc)(tpxm::fcs_module_state*, int, int, int, int);
    uint32_t tpxm::chan_list_rec::*photons;
  } kinds[] = {{"FIDA", calculate_fida, &tpxm::chan_list_rec::fida_phot_cnt},
               {"FILDA", calculate_filda, &tpxm::chan_list_rec::filda_phot_cnt},
               {"MCS", tpxm::calculate_mt, &tpxm::chan_list_rec::mcs_phot_cnt}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.name);
    ASSERT_EQ(k.calc(&st(), kSlot, 0, 0, 0), 0);
    EXPECT_EQ(ch0().*k.photons, 3000u);
  }
  feed_adc(kSlot, 0, d, random_adcs(73, d.size(), 4096), 3000, 5000);
  tpxm::measure_in_progress = 0;
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.name);
    ASSERT_EQ(k.calc(&st(), kSlot, 0, 0, 0), 0);
    EXPECT_EQ(ch0().*k.photons, 5000u);
  }
}

TEST_F(FidaTest, FildaRecordsNoEmptyInterval) {
  count_slot(kSlot);
  tpxm::block_length = 4096;
  set_filda(10);
  feed_adc(kSlot, 0, {3, 40, 1}, {100, 200, 300});
  ASSERT_EQ(calculate_filda(&st(), kSlot, 0, 0, 0), 0);
  std::vector<double> want(tpxm::kFildaBins, 0.0);
  want[150] = 1.0;  // the intervals passed over by the distance of 40 hold nothing
  EXPECT_EQ(filda(), want);
  EXPECT_EQ(ch0().filda_cnt, 1u);
  EXPECT_EQ(ch0().filda_adc_sum, 300u);
}

TEST_F(FidaTest, TooFewPhotonsChangeNothing) {
  count_slot(kSlot);
  EXPECT_EQ(calculate_fida(&st(), kSlot, 0, 0, 0), -1);
  feed_adc(kSlot, 0, {3}, {1});
  EXPECT_EQ(calculate_fida(&st(), kSlot, 0, 0, 0), -1);
  EXPECT_EQ(calculate_filda(&st(), kSlot, 0, 0, 0), -1);
  EXPECT_EQ(ch0().fida_hist, nullptr);
  EXPECT_EQ(ch0().filda_hist, nullptr);
}

// 1 ms is 20000 ticks of 50 ns; the second-TDC stamps of an EVT module without dither halve it.
struct WidthCase {
  const char* name;
  int tdc_pair, evt, dither, from_file, file_mode, file_dither;
  uint64_t fida, filda;
};

class FidaWidths : public FidaTest, public ::testing::WithParamInterface<WidthCase> {};

TEST_P(FidaWidths, DerivedAtTheRestart) {
  const WidthCase& c = GetParam();
  count_slot(kSlot);
  tpxm::HSTpar[tpxm::kHstFida].time_par = c.from_file ? 9.0f : 1.0f;
  tpxm::HSTpar[tpxm::kHstFilda].time_par = c.from_file ? 9.0f : 1.0f;
  tpxm::AppAttr.conv_fida_time = 1.0f;
  tpxm::AppAttr.conv_filda_time = 1.0f;
  st().evt_tdc_pair = c.tdc_pair;
  tpxm::evt_module = int16_t(c.evt);
  tpxm::evt_dither_active = int16_t(c.dither);
  tpxm::file_fifo_mode = c.file_mode;
  tpxm::file_evt_dither = c.file_dither;
  feed_adc(kSlot, 0, {1, 1, 1}, {0, 0, 0});
  ASSERT_EQ(calculate_fida(&st(), kSlot, 0, c.from_file, 0), 0);
  ASSERT_EQ(calculate_filda(&st(), kSlot, 0, c.from_file, 0), 0);
  EXPECT_EQ(ch0().fida_bin_ticks, c.fida);
  EXPECT_EQ(ch0().filda_bin_ticks, c.filda);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FidaWidths,
    ::testing::Values(WidthCase{"Tpx", 0, 0, 0, 0, 0, 0, 20000, 20000},
                      WidthCase{"EvtWithoutDither", 1, 121, 0, 0, 0, 0, 10000, 10000},
                      WidthCase{"EvtWithDither", 1, 121, 1, 0, 0, 0, 20000, 20000},
                      WidthCase{"FileWithoutDither", 1, 0, 0, 1, 8, 0, 10000, 10000},
                      WidthCase{"FileWithDither", 1, 0, 0, 1, 8, 1, 20000, 20000},
                      WidthCase{"FileNotEvt", 1, 0, 0, 1, 7, 0, 20000, 20000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FidaTest, WidthsOfZeroGiveOneTick) {
  count_slot(kSlot);
  tpxm::HSTpar[tpxm::kHstFida].time_par = 0.0f;
  tpxm::HSTpar[tpxm::kHstFilda].time_par = 0.00001f;  // a fifth of a tick
  feed_adc(kSlot, 0, {1, 0, 2}, {0, 0, 0});
  ASSERT_EQ(calculate_fida(&st(), kSlot, 0, 0, 0), 0);
  ASSERT_EQ(calculate_filda(&st(), kSlot, 0, 0, 0), 0);
  EXPECT_EQ(ch0().fida_bin_ticks, 1u);
  EXPECT_EQ(ch0().filda_bin_ticks, 1u);
  // a photon of distance 0 joins the interval; each interval passed over is recorded empty
  EXPECT_EQ(fida(), (std::vector<double>{0, 1, 1}));
  EXPECT_EQ(ch0().fida_acc, 1u);
}

TEST_F(FidaTest, NegativeIntervalTimesGiveOneTick) {
  count_slot(kSlot);
  tpxm::HSTpar[tpxm::kHstFida].time_par = -1.0f;
  tpxm::HSTpar[tpxm::kHstFilda].time_par = -1.0f;
  feed_adc(kSlot, 0, {1, 1}, {0, 0});
  ASSERT_EQ(calculate_fida(&st(), kSlot, 0, 0, 0), 0);
  ASSERT_EQ(calculate_filda(&st(), kSlot, 0, 0, 0), 0);
  EXPECT_EQ(ch0().fida_bin_ticks, 1u);
  EXPECT_EQ(ch0().filda_bin_ticks, 1u);
}

TEST_F(FidaTest, TwoSlotsWithDifferentClocksKeepTheirWidths) {
  count_slot(kSlot);
  count_slot(5, 4, 1000);  // 100 ns ticks
  tpxm::HSTpar[tpxm::kHstFida].time_par = 1.0f;
  tpxm::HSTpar[tpxm::kHstFilda].time_par = 1.0f;
  const Dists d = poisson_stream(3, 20000, 300.0);
  const Adcs adc = random_adcs(3, 20000, 4096);
  tpxm::block_length = 4096;
  feed_adc(kSlot, 0, d, adc, 0, 10000);
  feed_adc(5, 0, d, adc, 0, 10000);
  for (int s : {kSlot, 5}) {
    ASSERT_EQ(calculate_fida(&tpxm::FCSmod[size_t(s)], s, 0, 0, 0), 0);
    ASSERT_EQ(calculate_filda(&tpxm::FCSmod[size_t(s)], s, 0, 0, 0), 0);
  }
  feed_adc(kSlot, 0, d, adc, 10000, 20000);
  feed_adc(5, 0, d, adc, 10000, 20000);
  for (int s : {5, kSlot}) {
    ASSERT_EQ(calculate_fida(&tpxm::FCSmod[size_t(s)], s, 0, 0, 0), 0);
    ASSERT_EQ(calculate_filda(&tpxm::FCSmod[size_t(s)], s, 0, 0, 0), 0);
  }
  EXPECT_EQ(ch0().fida_bin_ticks, 20000u);
  EXPECT_EQ(rec(5, 0).fida_bin_ticks, 10000u);
  EXPECT_EQ(rec(5, 0).filda_bin_ticks, 10000u);
  EXPECT_EQ(fida(), fida_ref(intervals_of(d, {}, 20000)));
  const tpxm::chan_list_rec& r5 = rec(5, 0);
  EXPECT_EQ(std::vector<double>(r5.fida_hist, r5.fida_hist + r5.fida_used),
            fida_ref(intervals_of(d, {}, 10000)));
}

TEST_F(FidaTest, AChangeOfTheIntervalTimeWaitsForTheRestart) {
  count_slot(kSlot);
  set_fida(5);
  set_filda(5);
  const Dists d{3, 3, 3, 3, 3, 3};
  feed_adc(kSlot, 0, d, {1, 1, 1, 1, 1, 1}, 0, 3);
  ASSERT_EQ(calculate_fida(&st(), kSlot, 0, 0, 0), 0);
  ASSERT_EQ(calculate_filda(&st(), kSlot, 0, 0, 0), 0);
  set_fida(7);
  set_filda(7);
  feed_adc(kSlot, 0, d, {1, 1, 1, 1, 1, 1}, 3, 6);
  ASSERT_EQ(calculate_fida(&st(), kSlot, 0, 0, 0), 0);
  ASSERT_EQ(calculate_filda(&st(), kSlot, 0, 0, 0), 0);
  EXPECT_EQ(ch0().fida_bin_ticks, 5u);
  EXPECT_EQ(ch0().filda_bin_ticks, 5u);
  EXPECT_EQ(fida(), fida_ref(intervals_of(d, {}, 5)));
  tpxm::measure_in_progress = 0;
  ASSERT_EQ(calculate_fida(&st(), kSlot, 0, 0, 0), 0);
  ASSERT_EQ(calculate_filda(&st(), kSlot, 0, 0, 0), 0);
  EXPECT_EQ(ch0().fida_bin_ticks, 7u);
  EXPECT_EQ(ch0().filda_bin_ticks, 7u);
  EXPECT_EQ(fida(), fida_ref(intervals_of(d, {}, 7)));
}

// The first portion's micro times come from the spill file, the rest from memory.
TEST_F(FidaTest, FildaReadsTheSpillFileAndMemoryInOneCall) {
  count_slot(kSlot);
  tpxm::block_length = 4096;
  const uint64_t w = 40;
  set_filda(w);
  const size_t n = tpxm::kListBlock + 150000;
  const Dists d = poisson_stream(31, n, 9.0);
  const Adcs adc = random_adcs(32, n, 4096);
  feed_adc(kSlot, 0, d, adc);
  ASSERT_GT(ch0().list_base, 0u);
  ASSERT_EQ(calculate_filda(&st(), kSlot, 0, 0, 0), 0);
  EXPECT_EQ(ch0().filda_pos, n);
  EXPECT_EQ(filda(), filda_ref(intervals_of(d, adc, w), 4096));
}

TEST_F(FidaTest, TheReplayGateHoldsBackOtherRecords) {
  count_slot(kSlot);
  tpxm::no_diff_lists_files = 1;
  feed_adc(kSlot, 0, {3, 3, 3}, {1, 1, 1});
  feed_adc(kSlot, 1, {3, 3, 3}, {1, 1, 1});
  open_replay(kSlot, {{tpxm::kLogKindFida, 1 | kSlot << 8, 0, 0},
                      {tpxm::kLogKindFilda, 0 | kSlot << 8, 0, 0}});
  // FIDA of channel 0 waits: the pending record is channel 1's
  EXPECT_EQ(calculate_fida(&st(), kSlot, 0, 0, 0), 1);
  EXPECT_EQ(ch0().fida_hist, nullptr);
  EXPECT_EQ(ch0().low_water, 0u);  // the memory-only bookkeeping ran
  EXPECT_EQ(calculate_filda(&st(), kSlot, 0, 0, 0), 1);
  EXPECT_EQ(calculate_fida(&st(), kSlot, 1, 0, 0), 0);
  // the FILDA record of channel 0 is next; FIDA passes with its run_hist bit
  tpxm::run_hist = tpxm::kHistBitFida;
  EXPECT_EQ(calculate_fida(&st(), kSlot, 0, 0, 0), 0);
  EXPECT_EQ(calculate_filda(&st(), kSlot, 1, 0, 0), 1);
  EXPECT_EQ(calculate_filda(&st(), kSlot, 0, 0, 0), 0);
  // the log has ended: every call passes
  EXPECT_EQ(calculate_filda(&st(), kSlot, 1, 0, 0), 0);
  EXPECT_EQ(tpxm::replay_log_file[kSlot], 0);
}

TEST_F(FidaTest, AllocationFailuresGiveMinusThreeAndKeepTheHistogram) {
  count_slot(kSlot);
  set_fida(1);
  set_filda(1);
  feed_adc(kSlot, 0, {1, 1, 1}, {0, 0, 0});
  qd_test::refuse_allocations(fail_sized);
  fail_bytes = tpxm::kFidaBinStep * sizeof(double);
  EXPECT_EQ(calculate_fida(&st(), kSlot, 0, 0, 0), -3);
  EXPECT_EQ(ch0().fida_hist, nullptr);
  fail_bytes = tpxm::kFildaBins * sizeof(double);
  EXPECT_EQ(calculate_filda(&st(), kSlot, 0, 0, 0), -3);
  EXPECT_EQ(ch0().filda_hist, nullptr);
  qd_test::allow_allocations();
  EXPECT_EQ(reports.ids(), (std::vector<std::string>{"NOT_ALLOC", "NOT_ALLOC"}));

  // channel 1: an interval of 1200 photons needs a larger histogram, whose growth fails
  set_fida(1200);
  Dists d(1201, 0);
  d[1199] = 1200;
  feed(kSlot, 1, d);
  tpxm::chan_list_rec& r = rec(kSlot, 1);
  qd_test::refuse_allocations(fail_sized);
  fail_bytes = 2 * tpxm::kFidaBinStep * sizeof(double);
  EXPECT_EQ(calculate_fida(&st(), kSlot, 1, 0, 0), -3);
  EXPECT_EQ(r.fida_used, 0u);
  EXPECT_EQ(r.fida_bins, tpxm::kFidaBinStep);
  EXPECT_EQ(r.fida_pos, 1200u);
  qd_test::allow_allocations();
  // the next call records the interval that stayed open
  EXPECT_EQ(calculate_fida(&st(), kSlot, 1, 0, 0), 0);
  EXPECT_EQ(r.fida_used, 1201u);
  EXPECT_EQ(r.fida_bins, 2 * tpxm::kFidaBinStep);
  EXPECT_EQ(r.fida_hist[1200], 1.0);
  EXPECT_EQ(r.fida_cnt, 1u);
}

TEST_F(FidaTest, MemoryOnlyListsAfterTheRunKeepTheHistograms) {
  count_slot(kSlot);
  tpxm::no_diff_lists_files = 1;
  set_fida(5);
  set_filda(5);
  feed_adc(kSlot, 0, {3, 3, 3, 3}, {1, 1, 1, 1});
  ASSERT_EQ(calculate_fida(&st(), kSlot, 0, 0, 0), 0);
  ASSERT_EQ(calculate_filda(&st(), kSlot, 0, 0, 0), 0);
  EXPECT_EQ(ch0().low_water, 4u);
  const auto run_fida = fida();
  const auto run_filda = filda();
  tpxm::measure_in_progress = 0;
  EXPECT_EQ(calculate_fida(&st(), kSlot, 0, 0, 0), -1);
  EXPECT_EQ(calculate_filda(&st(), kSlot, 0, 0, 0), -1);
  EXPECT_EQ(fida(), run_fida);
  EXPECT_EQ(filda(), run_filda);
  EXPECT_EQ(ch0().fida_pos, 4u);
  // the conversion recalculates
  tpxm::AppAttr.conv_fida_time = ms_of(5, true);
  EXPECT_EQ(calculate_fida(&st(), kSlot, 0, 1, 0), 0);
  EXPECT_EQ(fida(), run_fida);
}

// A Cancel at the 2nd update ends the walk of the portion; what was counted stays.
int g_updates = 0;
std::vector<int> g_percents;
int cancel_second(int, int percent, int) {
  g_percents.push_back(percent);
  if (++g_updates != 2) return 0;
  tpxm::user_abort = 1;
  return 1;
}

TEST_F(FidaTest, CancelEndsTheWalkWithWhatWasCounted) {
  count_slot(kSlot);
  set_fida(5);
  const size_t n = 50000;
  const Dists d = poisson_stream(8, n, 2.0);
  feed(kSlot, 0, d);
  g_updates = 0;
  g_percents.clear();
  tpxm::set_calc_progress_update(cancel_second);
  tpxm::prog_hndl = 9;
  ASSERT_EQ(calculate_fida(&st(), kSlot, 0, 0, 1), 0);
  EXPECT_EQ(g_updates, 2);
  ASSERT_EQ(g_percents.size(), 2u);
  EXPECT_EQ(g_percents, (std::vector<int>{20, 40}));
  const uint32_t pos = ch0().fida_pos;
  EXPECT_GT(pos, 20000u);
  EXPECT_LT(pos, 20020u);
  const Dists part(d.begin(), d.begin() + pos);
  EXPECT_EQ(fida(), fida_ref(intervals_of(part, {}, 5)));
}

// Photons that cannot be read back from a spill file: the walk stops with -1 during a run or
// for the display, with -3 in file mode, where the histogram would pass for complete.
TEST_F(FidaTest, AnUnreadableSpillFileIsAFailureInFileMode) {
  using Calc = int (*)(tpxm::fcs_module_state*, int, int, int, int);
  const struct {
    const char* name;
    Calc calc;
    int from_file, result;
  } cases[] = {{"fida", calculate_fida, 0, -1}, {"fida_file", calculate_fida, 1, -3},
               {"filda", calculate_filda, 0, -1}, {"filda_file", calculate_filda, 1, -3}};
  count_slot(kSlot);
  set_fida(5);
  set_filda(5);
  tpxm::AppAttr.conv_fida_time = tpxm::HSTpar[tpxm::kHstFida].time_par;
  tpxm::AppAttr.conv_filda_time = tpxm::HSTpar[tpxm::kHstFilda].time_par;
  feed_adc(kSlot, 0, Dists(50, 2), Adcs(50, 3));
  // the entries before the memory list are said to be in a spill file that does not exist
  ch0().list_base = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.calc(&st(), kSlot, 0, c.from_file, 0), c.result);
  }
  ch0().list_base = 0;
}

}  // namespace
}  // namespace tpxm_test
