// The linear-logarithmic cross-correlation against a brute-force pair count, within one slot
// and between slots of different clocks, its edge cases, the block trimming at portion marks
// and its failures.
#include "app/analysis/fcs_cross.h"

#include <gtest/gtest.h>

#include <numeric>

#include "tests/app/analysis/fcs_fixture.h"

namespace tpxm_test {
namespace {

using tpxm::calculate_cross_fcs;

constexpr uint32_t kClock = 500;
constexpr float kMaxMs = 0.1f;  // 2000 ticks of 50 ns

class FcsCrossTest : public FcsFixture {
 protected:
  // The start photons correlated so far: those advanced past and a pending one.
  static size_t correlated(const tpxm::chan_list_rec& a) {
    return size_t(a.fcs_phot_cnt) + (a.cross_pending != 0 ? 1 : 0);
  }
  std::vector<double> expected(int slot_a, int ch_a, const Dists& da, size_t fed_a, int slot_b,
                               const Dists& db, size_t fed_b, double rho = 1.0) {
    return brute_cross(times_of(da, fed_a, rho), correlated(rec(slot_a, ch_a)),
                       times_of(db, fed_b), tpxm::FCSmod[size_t(slot_b)]);
  }
};

enum class Feed { kOneCall, kPortions, kSmallBlocks };
struct CrossCase {
  const char* name;
  bool bunched;
  Feed feed;
  bool two_slots;  // A in slot 0 with clock 500, B in slot 1 with clock 250
};

class FcsCrossBrute : public FcsCrossTest, public ::testing::WithParamInterface<CrossCase> {};

TEST_P(FcsCrossBrute, EqualsPairCount) {
  const CrossCase c = GetParam();
  const int sa = 0;
  const int sb = c.two_slots ? 1 : 0;
  make_slot(sa, kClock, kMaxMs);
  if (c.two_slots) make_slot(sb, kClock / 2, kMaxMs);
  const int ib = c.two_slots ? 0 : 1;
  const double rho = c.two_slots ? 2.0 : 1.0;
  const size_t n = 20000;
  const Dists da = c.bunched ? telegraph_stream(31, n, 1.0 / 10, 1.0 / 300, 1.0 / 2000)
                             : poisson_stream(32, n, 60.0);
  // B in its own ticks over the same time span
  const Dists db = c.bunched ? telegraph_stream(33, n, 1.0 / 10 / rho, 1.0 / 300 / rho, 1.0 / 2000 / rho)
                             : poisson_stream(34, n, 60.0 * rho);
  if (c.feed == Feed::kSmallBlocks) tpxm::calc_block_limit = 600;
  size_t fed_a = 0, fed_b = 0;
  if (c.feed == Feed::kPortions) {
    std::mt19937 rng(5);
    while (fed_a < da.size() || fed_b < db.size()) {
      const size_t na = std::min(da.size(), fed_a + rng() % 2000);
      const size_t nb = std::min(db.size(), fed_b + rng() % 2000);
      feed(sa, 0, da, fed_a, na);
      feed(sb, ib, db, fed_b, nb);
      fed_a = na;
      fed_b = nb;
      const int r = calculate_cross_fcs(0, ib, sa, sb, 0);
      ASSERT_TRUE(r == 0 || r == -1) << r;
      if (rec(sa, 0).fcs_buf != nullptr) {
        ASSERT_EQ(curve(sa, 0, sb), expected(sa, 0, da, fed_a, sb, db, fed_b, rho));
      }
    }
  } else {
    feed(sa, 0, da);
    feed(sb, ib, db);
    fed_a = da.size();
    fed_b = db.size();
    ASSERT_EQ(calculate_cross_fcs(0, ib, sa, sb, 0), 0);
  }
  const std::vector<double> h = curve(sa, 0, sb);
  EXPECT_EQ(h, expected(sa, 0, da, fed_a, sb, db, fed_b, rho));
  EXPECT_GT(std::accumulate(h.begin(), h.end(), 0.0), 1000.0);
  // every A photon whose window ends before both lists end has been correlated
  const auto ta = times_of(da, fed_a, rho);
  const auto tb = times_of(db, fed_b);
  const uint64_t end = std::min(ta.back(), tb.back());
  const uint64_t maxt = tpxm::FCSmod[size_t(sb)].max_corr_ticks;
  const size_t due = size_t(std::lower_bound(ta.begin(), ta.end(), end - maxt) - ta.begin());
  EXPECT_EQ(correlated(rec(sa, 0)), due);
  EXPECT_EQ(tpxm::fcs_calc_running, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, FcsCrossBrute,
    ::testing::Values(CrossCase{"PoissonOneCall", false, Feed::kOneCall, false},
                      CrossCase{"PoissonPortions", false, Feed::kPortions, false},
                      CrossCase{"PoissonSmallBlocks", false, Feed::kSmallBlocks, false},
                      CrossCase{"BunchedOneCall", true, Feed::kOneCall, false},
                      CrossCase{"BunchedPortions", true, Feed::kPortions, false},
                      CrossCase{"BunchedSmallBlocks", true, Feed::kSmallBlocks, false},
                      CrossCase{"TwoClocksOneCall", false, Feed::kOneCall, true},
                      CrossCase{"TwoClocksPortions", false, Feed::kPortions, true},
                      CrossCase{"TwoClocksSmallBlocks", true, Feed::kSmallBlocks, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FcsCrossTest, RealBlockSize) {
  make_slot(0, kClock, kMaxMs);
  const size_t n = tpxm::kCalcBlockEntries + 60000;
  const Dists da = poisson_stream(41, n, 1000.0);
  const Dists db = poisson_stream(42, n, 1000.0);
  feed(0, 0, da);
  feed(0, 1, db);
  ASSERT_EQ(calculate_cross_fcs(0, 1, 0, 0, 0), 0);
  EXPECT_GT(rec(0, 0).fcs_phot_cnt, tpxm::kCalcBlockEntries);
  EXPECT_EQ(curve(0, 0), expected(0, 0, da, n, 0, db, n));
}

TEST_F(FcsCrossTest, SameChannelOrTooFewPhotonsGiveMinusOne) {
  make_slot(0, kClock, kMaxMs);
  make_slot(1, kClock, kMaxMs);
  const Dists d = poisson_stream(1, 100, 50.0);
  feed(0, 0, d);
  feed(1, 0, d);
  EXPECT_EQ(calculate_cross_fcs(0, 0, 0, 0, 0), -1);   // the same channel of the same slot
  EXPECT_EQ(calculate_cross_fcs(0, 4, 0, 0, 0), -1);   // not a used channel
  EXPECT_EQ(calculate_cross_fcs(0, 0, 0, 8, 0), -1);   // no such slot
  EXPECT_EQ(calculate_cross_fcs(0, 1, 0, 0, 0), -1);   // channel 1 has no photons
  EXPECT_EQ(calculate_cross_fcs(0, 0, 0, 1, 0), 0);    // the same channel of another slot
  EXPECT_EQ(tpxm::fcs_calc_running, 0);
}

TEST_F(FcsCrossTest, SameTickInBinZeroAndEarlierPartnerPhotonsSkipped) {
  make_slot(0, kClock, kMaxMs);
  const uint64_t* tab = tpxm::FCSmod[0].corr_tab;
  // A: 1000, 1000 + tab[30], 9000, 20000; B: 10, 500, 1000, 1000 + tab[30] + 5, 30000
  const Dists da{1000, tab[30], 8000 - tab[30], 11000};
  const Dists db{10, 490, 500, tab[30] + 5, 28995 - tab[30]};
  feed(0, 0, da);
  feed(0, 1, db);
  ASSERT_EQ(calculate_cross_fcs(0, 1, 0, 0, 0), 0);
  const std::vector<double> h = curve(0, 0);
  const int m = tpxm::FCSmod[0].no_of_corr_times;
  EXPECT_EQ(h[0], 1.0);  // B at 1000 with A at 1000
  EXPECT_EQ(h[size_t(ref_bin(tab, m, tab[30] + 5, true))], 1.0);  // the next B from A at 1000
  EXPECT_EQ(h[5], 1.0);  // the same B from A at 1000 + tab[30]: lag 5
  EXPECT_EQ(std::accumulate(h.begin(), h.end(), 0.0), 3.0);
  EXPECT_EQ(rec(0, 0).chan_no, 1);
}

TEST_F(FcsCrossTest, ClockRatioTwoScalesDistancesAndNorm) {
  make_slot(0, kClock, kMaxMs);       // A: 50 ns
  make_slot(1, kClock / 2, kMaxMs);   // B: 25 ns, 4000 ticks
  const Dists da = poisson_stream(51, 20000, 40.0);
  const Dists db = poisson_stream(52, 20000, 80.0);
  feed(0, 0, da);
  feed(1, 0, db);
  ASSERT_EQ(calculate_cross_fcs(0, 0, 0, 1, 0), 0);
  EXPECT_EQ(curve(0, 0, 1), expected(0, 0, da, da.size(), 1, db, db.size(), 2.0));
  const tpxm::chan_list_rec& a = rec(0, 0);
  const double tick_a = kClock * kTimeUnit;
  const double end = std::min(a.fcs_time, rec(1, 0).fcs_time) - 0.001 * double(kMaxMs);
  EXPECT_DOUBLE_EQ(a.fcs_norm, end / tick_a * 2.0 / (double(a.fcs_phot_cnt) * a.cross_phot_cnt));
  // the displayed curve of a Poisson pair is 1
  const auto& sb = tpxm::FCSmod[1];
  const std::vector<double> h = curve(0, 0, 1);
  double sum = 0;
  int bins = 0;
  for (int j = 40; j < sb.no_of_corr_times; ++j, ++bins)
    sum += h[size_t(j)] * a.fcs_norm / double(sb.corr_tab[j] - sb.corr_tab[j - 1]);
  EXPECT_NEAR(sum / bins, 1.0, 0.02);
}

// A delayed copy between slots of different clocks peaks at its delay: 2 us, 40 ticks of 50 ns
// or 60 of 33.3 ns, however many photons come before.
TEST_F(FcsCrossTest, DelayedCopyAtTwoClocksPeaksAtTheDelay) {
  const struct {
    uint32_t clock_a, clock_b;
    uint64_t lag;  // the delay in B's ticks
  } cases[] = {{250, 500, 40}, {500, 333, 60}};
  int slot = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "clocks " << c.clock_a << " " << c.clock_b);
    const int sa = slot++, sb = slot++;
    make_slot(sa, c.clock_a, kMaxMs);
    make_slot(sb, c.clock_b, kMaxMs);
    const auto [da, db] = delayed_copy(81, 30000, 20000.0, 20000, c.clock_a, c.clock_b);
    feed(sa, 0, da);
    feed(sb, 0, db);
    ASSERT_EQ(calculate_cross_fcs(0, 0, sa, sb, 0), 0);
    const tpxm::fcs_module_state& b = tpxm::FCSmod[size_t(sb)];
    const std::vector<double> h = curve(sa, 0, sb);
    int peak = 1;
    double best = 0.0;
    for (int j = 1; j < b.no_of_corr_times; ++j) {
      const double g = h[size_t(j)] / double(b.corr_tab[j] - b.corr_tab[j - 1]);
      if (g > best) {
        best = g;
        peak = j;
      }
    }
    // the peak bin's lags (tab[peak - 1], tab[peak]] meet the delay, give or take a tick
    EXPECT_GE(b.corr_tab[peak] + 1, c.lag);
    EXPECT_LE(b.corr_tab[peak - 1], c.lag);
    // and nearly every A photon finds its copy within a tick of the delay
    double near = 0.0;
    for (int j = 1; j < b.no_of_corr_times; ++j)
      if (b.corr_tab[j] + 1 >= c.lag && b.corr_tab[j - 1] <= c.lag + 1) near += h[size_t(j)];
    EXPECT_GT(near, 0.95 * rec(sa, 0).fcs_phot_cnt);
  }
}

TEST_F(FcsCrossTest, PartnerEndingEarlierLeavesLateStartPhotons) {
  make_slot(0, kClock, kMaxMs);
  const Dists da = poisson_stream(61, 10000, 50.0);
  const Dists db = poisson_stream(62, 10000, 50.0);
  feed(0, 0, da);
  feed(0, 1, db, 0, 5000);
  ASSERT_EQ(calculate_cross_fcs(0, 1, 0, 0, 0), 0);
  const auto ta = times_of(da, da.size());
  const auto tb = times_of(db, 5000);
  const uint64_t maxt = tpxm::FCSmod[0].max_corr_ticks;
  EXPECT_LT(ta[correlated(rec(0, 0)) - 1] + maxt, tb.back());
  EXPECT_GE(ta[correlated(rec(0, 0))] + maxt, tb.back());
  EXPECT_EQ(curve(0, 0), expected(0, 0, da, da.size(), 0, db, 5000));
  feed(0, 1, db, 5000, 10000);
  ASSERT_EQ(calculate_cross_fcs(0, 1, 0, 0, 0), 0);
  EXPECT_EQ(curve(0, 0), expected(0, 0, da, da.size(), 0, db, 10000));
}

TEST_F(FcsCrossTest, ResumeAfterPendingStartPhotonCountsItOnce) {
  make_slot(0, kClock, kMaxMs);
  const Dists da = poisson_stream(71, 3000, 50.0);
  const Dists db = poisson_stream(72, 3000, 50.0);
  feed(0, 0, da, 0, 1000);
  feed(0, 1, db, 0, 1000);
  ASSERT_EQ(calculate_cross_fcs(0, 1, 0, 0, 0), 0);
  ASSERT_EQ(rec(0, 0).cross_pending, 1u);
  feed(0, 0, da, 1000, 3000);
  feed(0, 1, db, 1000, 3000);
  ASSERT_EQ(calculate_cross_fcs(0, 1, 0, 0, 0), 0);
  EXPECT_EQ(curve(0, 0), expected(0, 0, da, 3000, 0, db, 3000));
}

TEST_F(FcsCrossTest, TwoStartChannelsShareOnePartner) {
  make_slot(0, kClock, kMaxMs);
  const Dists d1 = poisson_stream(81, 8000, 50.0);
  const Dists d2 = poisson_stream(82, 8000, 70.0);
  const Dists db = poisson_stream(83, 8000, 50.0);
  std::mt19937 rng(2);
  size_t f = 0;
  while (f < 8000) {
    const size_t next = std::min<size_t>(8000, f + 1 + rng() % 900);
    feed(0, 0, d1, f, next);
    feed(0, 1, d2, f, next);
    feed(0, 2, db, f, next);
    f = next;
    (void)calculate_cross_fcs(0, 2, 0, 0, 0);
    (void)calculate_cross_fcs(1, 2, 0, 0, 0);
  }
  EXPECT_EQ(curve(0, 0), expected(0, 0, d1, 8000, 0, db, 8000));
  EXPECT_EQ(curve(0, 1), expected(0, 1, d2, 8000, 0, db, 8000));
}

TEST_F(FcsCrossTest, AfterTheRunRecomputesAndMemoryOnlyKeepsTheCurve) {
  make_slot(0, kClock, kMaxMs);
  const Dists da = poisson_stream(91, 5000, 50.0);
  const Dists db = poisson_stream(92, 5000, 50.0);
  feed(0, 0, da);
  feed(0, 1, db);
  ASSERT_EQ(calculate_cross_fcs(0, 1, 0, 0, 0), 0);
  const std::vector<double> run = curve(0, 0);
  tpxm::measure_in_progress = 0;
  ASSERT_EQ(calculate_cross_fcs(0, 1, 0, 0, 0), 0);
  EXPECT_EQ(curve(0, 0), run);
  tpxm::no_diff_lists_files = 1;
  EXPECT_EQ(calculate_cross_fcs(0, 1, 0, 0, 0), -1);
  EXPECT_EQ(curve(0, 0), run);
}

TEST_F(FcsCrossTest, FailuresGiveMinusThree) {
  make_slot(0, kClock, kMaxMs);
  const Dists da = poisson_stream(93, 4000, 50.0);
  const Dists db = poisson_stream(94, 4000, 50.0);
  feed(0, 0, da);
  feed(0, 1, db);
  tpxm::set_analysis_realloc(fail_sized);
  fail_bytes = size_t(tpxm::FCSmod[0].no_of_corr_times) * sizeof(double);  // the working copy
  EXPECT_EQ(calculate_cross_fcs(0, 1, 0, 0, 0), -3);
  EXPECT_EQ(rec(0, 0).fcs_phot_cnt, 0u);
  fail_bytes = 4000 * sizeof(uint32_t);  // the partner's working entries
  EXPECT_EQ(calculate_cross_fcs(0, 1, 0, 0, 0), -3);
  tpxm::set_analysis_realloc(nullptr);
  rec(0, 1).list_base = 1;  // the partner's first entry in a spill file that does not exist
  EXPECT_EQ(calculate_cross_fcs(0, 1, 0, 0, 0), -3);
  rec(0, 1).list_base = 0;
  EXPECT_EQ(rec(0, 0).fcs_phot_cnt, 0u);
  EXPECT_EQ(tpxm::fcs_calc_running, 0);
  ASSERT_EQ(calculate_cross_fcs(0, 1, 0, 0, 0), 0);
  EXPECT_EQ(curve(0, 0), expected(0, 0, da, 4000, 0, db, 4000));
}

// Portion marks every 1000 photons of A and every 700 of B: both blocks end at complete marks.
TEST_F(FcsCrossTest, AlignCrossBlocksEndsBothBlocksAtMarks) {
  tpxm::fcs_module_state& st = make_slot(0, kClock, kMaxMs);
  st.portion_cap = 16;
  st.portion_idx = 10;
  for (int c : {0, 1}) {
    rec(0, c).portions = static_cast<tpxm::chan_portion_rec*>(
        std::calloc(16, sizeof(tpxm::chan_portion_rec)));
    for (int i = 0; i < 16; ++i)
      rec(0, c).portions[i] = {uint32_t(i < 10 ? (i + 1) * (c == 0 ? 1000 : 700) : 0), 0,
                               0.001 * (i + 1)};
  }
  rec(0, 0).fcs_phot_cnt = 1500;
  rec(0, 0).cross_phot_cnt = 900;
  unsigned ca = 2500, cb = 2500;
  double ea = 9.0, eb = 9.0;
  tpxm::align_cross_blocks(0, 0, 9000, 6000, &ca, &cb, &rec(0, 0), &rec(0, 1), &st, &st, &ea, &eb);
  EXPECT_EQ(1500 + ca, 4000u);  // the last mark of A within 1500 + 2500
  EXPECT_EQ(900 + cb, 2800u);   // the last mark of B within 900 + 2500
  EXPECT_DOUBLE_EQ(ea, 0.004);
  EXPECT_DOUBLE_EQ(eb, 0.004);
  // a side that is not cut is left alone
  ca = 2500;
  cb = 300;
  ea = eb = 9.0;
  tpxm::align_cross_blocks(0, 0, 9000, 300, &ca, &cb, &rec(0, 0), &rec(0, 1), &st, &st, &ea, &eb);
  EXPECT_EQ(ca, 2500u);  // A's block already ends at a mark
  EXPECT_DOUBLE_EQ(ea, 0.004);
  EXPECT_EQ(cb, 300u);
  for (int c : {0, 1}) {
    std::free(rec(0, c).portions);
    rec(0, c).portions = nullptr;
  }
  EXPECT_DOUBLE_EQ(eb, 9.0);
}

}  // namespace
}  // namespace tpxm_test
