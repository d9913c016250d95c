// The linear-logarithmic autocorrelation against a brute-force pair count, its statistics on
// known streams, its edge cases, progress and failures.
#include "app/analysis/fcs_auto.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "tests/app/analysis/fcs_fixture.h"

namespace tpxm_test {
namespace {

using tpxm::calculate_auto_fcs;

constexpr int kSlot = 2;
constexpr uint32_t kClock = 500;  // 50 ns ticks
constexpr float kMaxMs = 0.1f;    // 2000 ticks

class FcsAutoTest : public FcsFixture {
 protected:
  tpxm::fcs_module_state& st() { return tpxm::FCSmod[kSlot]; }
  tpxm::chan_list_rec& ch0() { return rec(kSlot, 0); }
  std::vector<double> expected(const Dists& d, size_t fed) {
    return brute_auto(times_of(d, fed), ch0().fcs_phot_cnt, st());
  }
  // The start photons a call over the first `fed` photons must have done: those whose window
  // ends before the latest photon.
  static size_t due_starts(const Dists& d, size_t fed, uint64_t maxt) {
    const auto t = times_of(d, fed);
    size_t n = 0;
    while (n < fed && t[n] + maxt < t[fed - 1]) ++n;
    return n;
  }
};

enum class Feed { kOneCall, kPortions, kSmallBlocks };
struct StreamCase {
  const char* name;
  bool bunched;
  Feed feed;
};

class FcsAutoBrute : public FcsAutoTest, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(FcsAutoBrute, EqualsPairCount) {
  const StreamCase c = GetParam();
  make_slot(kSlot, kClock, kMaxMs);
  const size_t n = 30000;
  const Dists d = c.bunched ? telegraph_stream(11, n, 1.0 / 10, 1.0 / 400, 1.0 / 3000)
                            : poisson_stream(7, n, 60.0);
  if (c.feed == Feed::kSmallBlocks) tpxm::calc_block_limit = 700;
  if (c.feed == Feed::kPortions) {
    std::mt19937 rng(3);
    size_t fed = 0;
    while (fed < n) {
      const size_t next = std::min(n, fed + 1 + rng() % 3000);
      feed(kSlot, 0, d, fed, next);
      fed = next;
      const int r = calculate_auto_fcs(&st(), kSlot, 0, 0, 0);
      ASSERT_TRUE(r == 0 || r == -1) << r;
      if (ch0().fcs_buf != nullptr) {
        ASSERT_EQ(curve(kSlot, 0), expected(d, fed));
      }
    }
  } else {
    feed(kSlot, 0, d);
    ASSERT_EQ(calculate_auto_fcs(&st(), kSlot, 0, 0, 0), 0);
  }
  EXPECT_EQ(ch0().fcs_phot_cnt, due_starts(d, n, st().max_corr_ticks));
  EXPECT_EQ(curve(kSlot, 0), expected(d, n));
  EXPECT_EQ(curve(kSlot, 0)[0], 0.0);
  EXPECT_EQ(tpxm::fcs_calc_running, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, FcsAutoBrute,
    ::testing::Values(StreamCase{"PoissonOneCall", false, Feed::kOneCall},
                      StreamCase{"PoissonPortions", false, Feed::kPortions},
                      StreamCase{"PoissonSmallBlocks", false, Feed::kSmallBlocks},
                      StreamCase{"BunchedOneCall", true, Feed::kOneCall},
                      StreamCase{"BunchedPortions", true, Feed::kPortions},
                      StreamCase{"BunchedSmallBlocks", true, Feed::kSmallBlocks}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FcsAutoTest, IncrementalEqualsOneCallAfterTheRun) {
  make_slot(kSlot, kClock, kMaxMs);
  const Dists d = poisson_stream(5, 20000, 40.0);
  std::mt19937 rng(9);
  for (size_t fed = 0; fed < d.size();) {
    const size_t next = std::min(d.size(), fed + 1 + rng() % 1500);
    feed(kSlot, 0, d, fed, next);
    fed = next;
    (void)calculate_auto_fcs(&st(), kSlot, 0, 0, 0);
  }
  const std::vector<double> incremental = curve(kSlot, 0);
  const double norm = ch0().fcs_norm;
  tpxm::measure_in_progress = 0;
  ASSERT_EQ(calculate_auto_fcs(&st(), kSlot, 0, 0, 0), 0);
  EXPECT_EQ(curve(kSlot, 0), incremental);
  // after the run the time starts at fcs_start_time (0 here), as during it
  EXPECT_DOUBLE_EQ(ch0().fcs_norm, norm);
  // and every call after the run starts again from photon 0
  ASSERT_EQ(calculate_auto_fcs(&st(), kSlot, 0, 0, 0), 0);
  EXPECT_EQ(curve(kSlot, 0), incremental);
}

// More entries than one block at the real block size: the first block comes back from the spill
// file, the photons whose windows cross the block end go into the next block.
TEST_F(FcsAutoTest, RealBlockSizeAcrossTheSpillFile) {
  make_slot(kSlot, kClock, kMaxMs);
  const size_t n = tpxm::kCalcBlockEntries + 120000;
  const Dists d = poisson_stream(21, n, 900.0);
  feed(kSlot, 0, d);
  ASSERT_GT(ch0().list_base, 0u);  // part of the list lives in the spill file
  ASSERT_EQ(calculate_auto_fcs(&st(), kSlot, 0, 0, 0), 0);
  EXPECT_EQ(ch0().fcs_phot_cnt, due_starts(d, n, st().max_corr_ticks));
  EXPECT_EQ(curve(kSlot, 0), expected(d, n));
}

// The displayed G(tau) = bin * fcs_norm / bin width.
std::vector<double> displayed(const tpxm::fcs_module_state& st, const std::vector<double>& h,
                              double norm) {
  std::vector<double> g(h.size(), 0.0);
  for (size_t j = 2; j < h.size(); ++j)
    g[j] = h[j] * norm / double(st.corr_tab[j] - st.corr_tab[j - 1]);
  return g;
}

TEST_F(FcsAutoTest, PoissonGivesOne) {
  make_slot(kSlot, kClock, kMaxMs);
  const Dists d = poisson_stream(13, 200000, 50.0);
  feed(kSlot, 0, d);
  ASSERT_EQ(calculate_auto_fcs(&st(), kSlot, 0, 0, 0), 0);
  const std::vector<double> h = curve(kSlot, 0);
  const std::vector<double> g = displayed(st(), h, ch0().fcs_norm);
  double sum = 0.0;
  int bins = 0;
  for (size_t j = 2; j < g.size(); ++j) {
    const double sigma = 1.0 / std::sqrt(std::max(h[j], 1.0));
    EXPECT_NEAR(g[j], 1.0, 5.0 * sigma + 0.01) << "bin " << j;
    sum += g[j];
    ++bins;
  }
  EXPECT_NEAR(sum / bins, 1.0, 0.01);
}

TEST_F(FcsAutoTest, TelegraphStreamGivesItsDecayRate) {
  make_slot(kSlot, kClock, kMaxMs);  // 2000 ticks
  const double k = 1.0 / 300;        // switching rate each way: G - 1 decays with 2k
  const Dists d = telegraph_stream(17, 300000, 1.0 / 10, 1.0 / 100, k);
  feed(kSlot, 0, d);
  ASSERT_EQ(calculate_auto_fcs(&st(), kSlot, 0, 0, 0), 0);
  const std::vector<double> h = curve(kSlot, 0);
  const std::vector<double> g = displayed(st(), h, ch0().fcs_norm);
  auto lag_of = [&](size_t j) { return 0.5 * double(st().corr_tab[j] + st().corr_tab[j - 1]); };
  // the level the curve decays to, from 6 decay times on (a finite run's mean rate sets it)
  double level = 0, weight = 0;
  for (size_t j = 2; j < g.size(); ++j) {
    if (lag_of(j) < 900.0) continue;
    level += g[j] * h[j];
    weight += h[j];
  }
  level /= weight;
  EXPECT_NEAR(level, 1.0, 0.05);
  // a straight line through log(G - level) over 0.2 to 2 decay times
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  int n = 0;
  for (size_t j = 2; j < g.size(); ++j) {
    const double lag = lag_of(j);
    if (lag < 30.0 || lag > 300.0 || g[j] <= level) continue;
    const double y = std::log(g[j] - level);
    sx += lag; sy += y; sxx += lag * lag; sxy += lag * y; ++n;
  }
  ASSERT_GT(n, 10);
  const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  EXPECT_NEAR(-slope, 2.0 * k, 0.04 * 2.0 * k);
}

TEST_F(FcsAutoTest, TooFewPhotonsChangeNothing) {
  make_slot(kSlot, kClock, kMaxMs);
  const Dists d = poisson_stream(1, 5000, 60.0);
  feed(kSlot, 0, d, 0, 1);
  EXPECT_EQ(calculate_auto_fcs(&st(), kSlot, 0, 0, 0), -1);  // one photon
  EXPECT_EQ(ch0().fcs_buf, nullptr);
  EXPECT_EQ(calculate_auto_fcs(&st(), kSlot, 4, 0, 0), -1);  // index not used
  EXPECT_EQ(calculate_auto_fcs(&st(), kSlot, -1, 0, 0), -1);
  feed(kSlot, 0, d, 1, 5000);
  ASSERT_EQ(calculate_auto_fcs(&st(), kSlot, 0, 0, 0), 0);
  // one new photon beyond the next start photon
  ch0().fcs_phot_cnt = 4999;
  const std::vector<double> before = curve(kSlot, 0);
  const double norm = ch0().fcs_norm;
  EXPECT_EQ(calculate_auto_fcs(&st(), kSlot, 0, 0, 0), -1);
  EXPECT_EQ(curve(kSlot, 0), before);
  EXPECT_EQ(ch0().fcs_norm, norm);
  EXPECT_EQ(ch0().fcs_phot_cnt, 4999u);
  EXPECT_EQ(tpxm::fcs_calc_running, 0);
}

TEST_F(FcsAutoTest, LagsOnTheBinEdges) {
  make_slot(kSlot, kClock, kMaxMs);
  const uint64_t* tab = st().corr_tab;
  const int j = 20;
  // photons at 100, 100 (same tick), 100 + tab[j] and far away ends the windows
  const Dists d{100, 0, tab[j], 5000, 5000};
  feed(kSlot, 0, d);
  ASSERT_EQ(calculate_auto_fcs(&st(), kSlot, 0, 0, 0), 0);
  const std::vector<double> h = curve(kSlot, 0);
  EXPECT_EQ(h[0], 0.0);
  EXPECT_EQ(h[1], 1.0);               // lag 0
  EXPECT_EQ(h[size_t(j)], 2.0);       // lag tab[j] from both photons at 100
  EXPECT_EQ(std::accumulate(h.begin(), h.end(), 0.0), 3.0);
  EXPECT_EQ(ch0().fcs_phot_cnt, 4u);  // every photon a start photon once, the first included
}

TEST_F(FcsAutoTest, PhotonsWithinTheWindowOfTheEndWait) {
  make_slot(kSlot, kClock, kMaxMs);
  const Dists d{10, 10, 10, 10, 10};
  feed(kSlot, 0, d);
  EXPECT_EQ(calculate_auto_fcs(&st(), kSlot, 0, 0, 0), 0);
  EXPECT_EQ(ch0().fcs_phot_cnt, 0u);
  const std::vector<double> h = curve(kSlot, 0);
  EXPECT_EQ(std::accumulate(h.begin(), h.end(), 0.0), 0.0);
}

TEST_F(FcsAutoTest, TdcPairsWithoutDitherHalveTheNorm) {
  make_slot(kSlot, kClock, kMaxMs);
  feed(kSlot, 0, poisson_stream(4, 20000, 50.0));
  ASSERT_EQ(calculate_auto_fcs(&st(), kSlot, 0, 0, 0), 0);
  const double plain = ch0().fcs_norm;
  st().evt_tdc_pair = 1;
  tpxm::evt_module = 136;
  tpxm::evt_dither_active = 0;
  tpxm::measure_in_progress = 0;
  ASSERT_EQ(calculate_auto_fcs(&st(), kSlot, 0, 0, 0), 0);
  EXPECT_DOUBLE_EQ(ch0().fcs_norm, plain / 2);
  tpxm::evt_dither_active = 1;
  ASSERT_EQ(calculate_auto_fcs(&st(), kSlot, 0, 0, 0), 0);
  EXPECT_DOUBLE_EQ(ch0().fcs_norm, plain);
  // the conversion of a file asks the file's format instead
  tpxm::file_fifo_mode = 8;
  tpxm::file_evt_dither = 0;
  ASSERT_EQ(calculate_auto_fcs(&st(), kSlot, 0, 1, 0), 0);
  EXPECT_DOUBLE_EQ(ch0().fcs_norm, plain / 2);
}

TEST_F(FcsAutoTest, MemoryOnlyListsAfterTheRunKeepTheCurve) {
  make_slot(kSlot, kClock, kMaxMs);
  tpxm::no_diff_lists_files = 1;
  feed(kSlot, 0, poisson_stream(8, 8000, 50.0));
  ASSERT_EQ(calculate_auto_fcs(&st(), kSlot, 0, 0, 0), 0);
  EXPECT_EQ(ch0().low_water, ch0().fcs_phot_cnt);
  const std::vector<double> run = curve(kSlot, 0);
  const uint32_t done = ch0().fcs_phot_cnt;
  tpxm::measure_in_progress = 0;
  EXPECT_EQ(calculate_auto_fcs(&st(), kSlot, 0, 0, 0), -1);
  EXPECT_EQ(curve(kSlot, 0), run);
  EXPECT_EQ(ch0().fcs_phot_cnt, done);
}

// Cancel at the 3rd update: the block ends with what was accumulated; stop action 2 also stops
// the measurement.
int g_updates = 0;
int g_cancel_at = 0;
int cancel_at(int handle, int, int) {
  EXPECT_GT(handle, 0);
  if (++g_updates != g_cancel_at) return 0;
  tpxm::user_abort = 1;  // as the dialog's Cancel button does
  return 1;
}

class FcsAutoCancel : public FcsAutoTest, public ::testing::WithParamInterface<int> {};

TEST_P(FcsAutoCancel, EndsTheCalculationWithWhatWasDone) {
  const int action = GetParam();
  make_slot(kSlot, kClock, kMaxMs);
  const Dists d = poisson_stream(6, 50000, 50.0);  // updates every 10002 start photons
  feed(kSlot, 0, d);
  g_updates = 0;
  g_cancel_at = 3;
  tpxm::set_calc_progress_update(cancel_at);
  tpxm::prog_hndl = 7;
  tpxm::fifo_stop_action = action;
  tpxm::rest_in_fifo = action != 0 ? 40000 : 0;
  ASSERT_EQ(calculate_auto_fcs(&st(), kSlot, 0, 0, 1), 0);
  const uint32_t step = uint32_t(st().fcs_block) + 2;
  EXPECT_EQ(g_updates, 3);
  EXPECT_EQ(ch0().fcs_phot_cnt, 3 * step);
  EXPECT_EQ(curve(kSlot, 0), expected(d, d.size()));
  EXPECT_EQ(tpxm::read_from_rest, 3 * step);
  // With the rest of a stopped run being analysed the Cancel goes on to the stop command,
  // which takes the request back; otherwise it stays for the caller.
  EXPECT_EQ(tpxm::user_abort, action == 2 ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(StopActions, FcsAutoCancel, ::testing::Values(0, 2));

TEST_F(FcsAutoTest, StopActionThreeShortensTheTime) {
  make_slot(kSlot, kClock, kMaxMs);
  const Dists d = poisson_stream(10, 20000, 50.0);
  feed(kSlot, 0, d);
  tpxm::fifo_stop_action = 3;  // the first progress step leaves
  ASSERT_EQ(calculate_auto_fcs(&st(), kSlot, 0, 0, 0), 0);
  const uint32_t done = ch0().fcs_phot_cnt;
  EXPECT_EQ(done, uint32_t(st().fcs_block) + 2);
  EXPECT_EQ(curve(kSlot, 0), expected(d, d.size()));
  // the time of the start photons left out is taken off the measurement time
  const auto t = times_of(d, d.size());
  const size_t due = due_starts(d, d.size(), st().max_corr_ticks);
  const double tick = kClock * kTimeUnit;
  const double t_end = double(t.back()) * tick - 0.001 * double(kMaxMs);
  const double left_out = double(t[due - 1] - t[done - 1]) * tick;
  EXPECT_NEAR(ch0().fcs_norm, (t_end - left_out) / tick / (double(done) * done), 1e-9);
}

TEST_F(FcsAutoTest, FailuresGiveMinusThreeAndKeepTheCounters) {
  make_slot(kSlot, kClock, kMaxMs);
  const Dists d = poisson_stream(12, 6000, 50.0);
  feed(kSlot, 0, d, 0, 3000);
  ASSERT_EQ(calculate_auto_fcs(&st(), kSlot, 0, 0, 0), 0);
  feed(kSlot, 0, d, 3000, 6000);
  const uint32_t done = ch0().fcs_phot_cnt;
  const std::vector<double> before = curve(kSlot, 0);
  qd_test::refuse_allocations(fail_sized);
  // the working copy of the curve
  fail_bytes = size_t(st().no_of_corr_times) * sizeof(double);
  EXPECT_EQ(calculate_auto_fcs(&st(), kSlot, 0, 0, 0), -3);
  EXPECT_EQ(ch0().fcs_phot_cnt, done);
  EXPECT_EQ(curve(kSlot, 0), before);
  qd_test::allow_allocations();
  // the fetch of the list entries: the entries before the memory list are said to be in a
  // spill file that does not exist
  ch0().list_base = done + 1;
  EXPECT_EQ(calculate_auto_fcs(&st(), kSlot, 0, 0, 0), -3);
  ch0().list_base = 0;
  EXPECT_EQ(ch0().fcs_phot_cnt, done);
  EXPECT_EQ(curve(kSlot, 0), before);
  EXPECT_EQ(tpxm::fcs_calc_running, 0);
  EXPECT_EQ(calculate_auto_fcs(&st(), kSlot, 0, 0, 0), 0);
  EXPECT_EQ(curve(kSlot, 0), expected(d, d.size()));
}

}  // namespace
}  // namespace tpxm_test
