// The multi-tau auto- and cross-correlation against a reference worked out apart from absolute
// photon times, in one call and over many calls; its layout, grids, clock ratio, exact products,
// statistics on known streams and its failures.
#include "app/analysis/fcs_multitau.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numeric>

#include "app/analysis/fcs_tables.h"
#include "tests/app/analysis/fcs_fixture.h"

namespace tpxm_test {
namespace {

using tpxm::calculate_auto_mtfcs;
using tpxm::calculate_cross_mtfcs;
using tpxm::mtau_cascade;

constexpr int kSlot = 1;
constexpr int kSlotB = 5;
constexpr uint32_t kClock = 500;  // 50 ns ticks
constexpr float kMaxMs = 0.1f;    // 2000 ticks

// ---- the reference, from absolute times ----

// Autocorrelation with start photons 0..starts-1 (cascade 0) and the bins of photons 1..starts
// counted from the first photon (the cascades above 0).
std::vector<double> ref_auto(const std::vector<uint64_t>& t, size_t starts,
                             const std::vector<mtau_cascade>& casc, int n) {
  std::vector<double> h(size_t(n), 0.0);
  if (starts == 0) return h;
  const uint64_t l = uint64_t(casc[0].limit);
  for (size_t i = 0; i < starts; ++i)
    for (size_t j = i + 1; j < t.size() && t[j] - t[i] <= l; ++j)
      if (t[j] > t[i]) h[t[j] - t[i]] += 1.0;
  for (size_t z = 1; z < casc.size(); ++z) {
    const Bins b = bins_of(t, 1, t[0], casc[z].width);
    add_bin_pairs(b, (t[starts] - t[0]) / casc[z].width, b, casc[z], h);
  }
  return h;
}

// Cross-correlation with A start photons 0..starts-1, both grids from time 0.
std::vector<double> ref_cross(const std::vector<uint64_t>& ta, size_t starts,
                              const std::vector<uint64_t>& tb,
                              const std::vector<mtau_cascade>& casc, int n) {
  std::vector<double> h(size_t(n), 0.0);
  if (starts == 0) return h;
  for (const mtau_cascade& c : casc)
    add_bin_pairs(bins_of(ta, 0, 0, c.width), ta[starts - 1] / c.width, bins_of(tb, 0, 0, c.width),
                  c, h);
  return h;
}

std::vector<uint64_t> abs_times(const Dists& d, size_t n, double rho = 1.0) {
  return times_of(d, n, rho);
}

class MtFcsTest : public FcsFixture {
 protected:
  // A multi-tau slot: P points per cascade, binning factor `factor`, `ticks` longest lag.
  tpxm::fcs_module_state& make_mt_slot(int slot, uint32_t clock, int points, int factor,
                                       uint64_t ticks) {
    tpxm::fcs_module_state& st = make_slot(slot, clock, float(double(ticks) * clock * 1e-7));
    st.fcs_mode = uint16_t(0x8000 | points);
    tpxm::tau_bin = factor;
    EXPECT_EQ(tpxm::build_mtau_tab(&st, ticks), 0);
    return st;
  }
  // The cascades of a pair: those of B's table (the lags are B's ticks).
  static std::vector<mtau_cascade> cascades_of(const tpxm::fcs_module_state&,
                                               const tpxm::fcs_module_state& b) {
    return tpxm::mtau_cascades(b.fcs_mode & 0x7FFF, b.no_of_cascades, b.no_of_mtau_times,
                               b.mtau_tab, b.max_corr_ticks, tpxm::tau_bin);
  }
  static uint64_t window_of(const std::vector<mtau_cascade>& c) {
    uint64_t w = 0;
    for (const mtau_cascade& x : c) w = std::max(w, (uint64_t(x.limit) + 1) * x.width);
    return w;
  }
  std::vector<double> mcurve(int slot, int ch, int table_slot) const {
    const tpxm::chan_list_rec& r = tpxm::FCSmod[size_t(slot)].chan[ch];
    const int n = tpxm::FCSmod[size_t(table_slot)].no_of_mtau_times;
    if (r.fcs_buf == nullptr) return {};
    return {r.fcs_buf, r.fcs_buf + n};
  }
  tpxm::fcs_module_state& sa() { return tpxm::FCSmod[kSlot]; }
  tpxm::fcs_module_state& sb() { return tpxm::FCSmod[kSlotB]; }
  tpxm::chan_list_rec& a0() { return rec(kSlot, 0); }

  // Start photons of an autocorrelation over the whole list: the photons after the first whose
  // time lies a whole window before the last one.
  static size_t auto_starts(const std::vector<uint64_t>& t, uint64_t window) {
    size_t s = 0;
    for (size_t k = 1; k < t.size(); ++k) s += t[k] + window <= t.back() ? 1 : 0;
    return s;
  }
  static size_t cross_starts(const std::vector<uint64_t>& ta, const std::vector<uint64_t>& tb,
                             uint64_t window) {
    const uint64_t end = std::min(ta.back(), tb.back());
    size_t s = 0;
    for (uint64_t x : ta) s += x + window <= end ? 1 : 0;
    return s >= 100 ? s : 0;
  }
};

// ---- layout ----

struct LayoutCase {
  int points, factor;
  uint64_t ticks;
  std::vector<mtau_cascade> first;  // the first cascades
};

TEST_F(MtFcsTest, CascadeLayout) {
  const LayoutCase cases[] = {
      // 1..16 ticks, then 9..16 bins of 2 ticks into 17..24, of 4 ticks into 25..32
      {16, 2, 2000, {{1, 0, 16, 0}, {2, 8, 16, 8}, {4, 8, 16, 16}}},
      // each cascade adds 9 channels
      {10, 10, 100000, {{1, 0, 10, 0}, {10, 1, 10, 9}, {100, 1, 10, 18}, {1000, 1, 10, 27}}},
  };
  int slot = 1;
  for (const LayoutCase& c : cases) {
    tpxm::fcs_module_state& st = make_mt_slot(slot++, kClock, c.points, c.factor, c.ticks);
    const auto casc = cascades_of(st, st);
    ASSERT_GE(casc.size(), c.first.size());
    for (size_t z = 0; z < c.first.size(); ++z) {
      EXPECT_EQ(casc[z].width, c.first[z].width) << z;
      EXPECT_EQ(casc[z].low, c.first[z].low) << z;
      EXPECT_EQ(casc[z].limit, c.first[z].limit) << z;
      EXPECT_EQ(casc[z].offset, c.first[z].offset) << z;
    }
    for (const mtau_cascade& z : casc) {
      // every channel's lag is the table's, and no channel reaches n
      ASSERT_LT(z.limit + z.offset, st.no_of_mtau_times);
      for (int s = z.low + 1; s <= z.limit; ++s)
        EXPECT_EQ(st.mtau_tab[s + z.offset], uint64_t(s) * z.width);
    }
  }
}

// ---- the autocorrelation against the reference ----

enum class Feed { kOneCall, kPortions, kSmallBlocks, kSmallBlocksPortions };
struct AutoCase {
  const char* name;
  int points, factor;
  bool bunched;
  Feed feed;
};

class MtAutoRef : public MtFcsTest, public ::testing::WithParamInterface<AutoCase> {};

TEST_P(MtAutoRef, EqualsReference) {
  const AutoCase c = GetParam();
  tpxm::fcs_module_state& st = make_mt_slot(kSlot, kClock, c.points, c.factor, 2000);
  const size_t n = 20000;
  const Dists d = c.bunched ? telegraph_stream(11, n, 1.0 / 10, 1.0 / 400, 1.0 / 3000)
                            : poisson_stream(7, n, 60.0);
  const auto t = abs_times(d, n);
  const auto casc = cascades_of(st, st);
  if (c.feed == Feed::kSmallBlocks || c.feed == Feed::kSmallBlocksPortions)
    tpxm::calc_block_limit = 700;
  if (c.feed == Feed::kPortions || c.feed == Feed::kSmallBlocksPortions) {
    std::mt19937 rng(3);
    for (size_t fed = 0; fed < n;) {
      const size_t next = std::min(n, fed + 1 + rng() % 2500);
      feed(kSlot, 0, d, fed, next);
      fed = next;
      const int r = calculate_auto_mtfcs(&st, kSlot, 0, 0, 0);
      ASSERT_TRUE(r == 0 || r == -1) << r;
      if (a0().fcs_buf != nullptr) {
        ASSERT_EQ(mcurve(kSlot, 0, kSlot), ref_auto(t, a0().fcs_phot_cnt, casc, st.no_of_mtau_times))
            << "after " << fed;
      }
    }
  } else {
    feed(kSlot, 0, d);
    ASSERT_EQ(calculate_auto_mtfcs(&st, kSlot, 0, 0, 0), 0);
  }
  const size_t starts = auto_starts(t, window_of(casc));
  EXPECT_EQ(a0().fcs_phot_cnt, starts);
  const std::vector<double> h = mcurve(kSlot, 0, kSlot);
  EXPECT_EQ(h, ref_auto(t, starts, casc, st.no_of_mtau_times));
  EXPECT_EQ(h[0], 0.0);
  EXPECT_GT(std::accumulate(h.begin(), h.end(), 0.0), 0.0);
  EXPECT_EQ(tpxm::fcs_calc_running, 0);

  // the recalculation after the run gives the same curve
  tpxm::measure_in_progress = 0;
  ASSERT_EQ(calculate_auto_mtfcs(&st, kSlot, 0, 0, 0), 0);
  EXPECT_EQ(mcurve(kSlot, 0, kSlot), h);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, MtAutoRef,
    ::testing::Values(AutoCase{"P16b2OneCall", 16, 2, false, Feed::kOneCall},
                      AutoCase{"P16b2Portions", 16, 2, false, Feed::kPortions},
                      AutoCase{"P16b2SmallBlocks", 16, 2, false, Feed::kSmallBlocks},
                      AutoCase{"P16b2Both", 16, 2, true, Feed::kSmallBlocksPortions},
                      AutoCase{"P15b3Bunched", 15, 3, true, Feed::kPortions},
                      AutoCase{"P10b10Bunched", 10, 10, true, Feed::kSmallBlocksPortions}),
    [](const auto& info) { return std::string(info.param.name); });

// More entries than one block at the real block size, part of them in the spill file.
TEST_F(MtFcsTest, AutoRealBlockSize) {
  tpxm::fcs_module_state& st = make_mt_slot(kSlot, kClock, 16, 2, 2000);
  const size_t n = tpxm::kCalcBlockEntries + 120000;
  const Dists d = poisson_stream(21, n, 80.0);
  feed(kSlot, 0, d);
  ASSERT_GT(a0().list_base, 0u);
  ASSERT_EQ(calculate_auto_mtfcs(&st, kSlot, 0, 0, 0), 0);
  const auto t = abs_times(d, n);
  const auto casc = cascades_of(st, st);
  const size_t starts = auto_starts(t, window_of(casc));
  EXPECT_EQ(a0().fcs_phot_cnt, starts);
  EXPECT_EQ(mcurve(kSlot, 0, kSlot), ref_auto(t, starts, casc, st.no_of_mtau_times));
}

// Photons at ticks 0, 1, 5, 6: in 2-tick bins from the first photon, the elements are the bins
// of ticks 1, 5 and 6 (bins 0, 2, 3); the first two lie 2 bins apart.
TEST_F(MtFcsTest, AutoGridStartsAtTheFirstPhoton) {
  tpxm::fcs_module_state& st = make_mt_slot(kSlot, kClock, 2, 2, 16);
  const auto casc = cascades_of(st, st);
  ASSERT_GE(casc.size(), 2u);
  ASSERT_EQ(casc[1].width, 2u);
  ASSERT_EQ(casc[1].low, 1);
  // far photons close the windows of the first four
  const Dists d{0, 1, 4, 1, 500, 500};
  feed(kSlot, 0, d);
  ASSERT_EQ(calculate_auto_mtfcs(&st, kSlot, 0, 0, 0), 0);
  EXPECT_EQ(a0().fcs_phot_cnt, 4u);
  const std::vector<double> h = mcurve(kSlot, 0, kSlot);
  EXPECT_EQ(h[1], 2.0);  // 0-1 and 5-6
  EXPECT_EQ(h[2], 0.0);
  EXPECT_EQ(h[size_t(2 + casc[1].offset)], 1.0);  // bins 0 and 2 (ticks 1 and 5)
  EXPECT_EQ(h, ref_auto(abs_times(d, d.size()), 4, casc, st.no_of_mtau_times));
}

// Counts above 65,536 per bin multiply in 64 bits.
TEST_F(MtFcsTest, LargeBinCountsGiveTheExactProduct) {
  tpxm::fcs_module_state& st = make_mt_slot(kSlot, kClock, 2, 2, 16);
  make_mt_slot(kSlotB, kClock, 2, 2, 16);
  const auto casc = cascades_of(st, st);
  const int ch3 = 2 + casc[1].offset;  // 2 bins of 2 ticks
  constexpr uint64_t kMany = 70000;
  Dists a(1, 100), b(1, 104);
  a.insert(a.end(), kMany - 1, 0);
  a.push_back(4);
  a.insert(a.end(), kMany - 1, 0);
  a.push_back(1000);
  b.insert(b.end(), kMany - 1, 0);
  b.push_back(1000);
  feed(kSlot, 0, a);
  feed(kSlotB, 1, b);
  ASSERT_EQ(calculate_auto_mtfcs(&st, kSlot, 0, 0, 0), 0);
  // the first photon belongs to no bin above cascade 0
  EXPECT_EQ(mcurve(kSlot, 0, kSlot)[size_t(ch3)], double((kMany - 1) * kMany));
  // the same in a cross-correlation (grid from time 0): channel A 2 holds the first heap only
  Dists a3(a.begin(), a.begin() + kMany);
  a3.push_back(1004);
  feed(kSlot, 2, a3);
  ASSERT_EQ(calculate_cross_mtfcs(2, 1, kSlot, kSlotB, 0), 0);
  EXPECT_EQ(mcurve(kSlot, 2, kSlotB)[size_t(ch3)], double(kMany * kMany));
}

// ---- the cross-correlation against the reference ----

struct CrossCase {
  const char* name;
  uint32_t clock_a, clock_b;
  bool same_slot;
  Feed feed;
};

class MtCrossRef : public MtFcsTest, public ::testing::WithParamInterface<CrossCase> {};

TEST_P(MtCrossRef, EqualsReference) {
  const CrossCase c = GetParam();
  const int slot_b = c.same_slot ? kSlot : kSlotB;
  make_mt_slot(kSlot, c.clock_a, 16, 2, 2000);
  if (!c.same_slot) make_mt_slot(slot_b, c.clock_b, 16, 2, 2000);
  const double rho = double(c.clock_a) / double(c.clock_b);
  const size_t n = 15000;
  // B: a delayed, thinned copy of A beside photons of its own, both within A's time (the last
  // call then has more than the 100 start photons a portion needs)
  const Dists da = telegraph_stream(5, n, 1.0 / 20, 1.0 / 300, 1.0 / 2000);
  const auto ta = abs_times(da, n, rho);
  std::vector<uint64_t> tbv;
  {
    std::mt19937_64 rng(8);
    const Dists own = poisson_stream(9, n, 90.0);
    const auto to = abs_times(own, n);
    for (size_t k = 0; k < n; ++k) {
      if (rng() % 2 == 0) tbv.push_back(ta[k] + 37);
      if (to[k] <= ta.back()) tbv.push_back(to[k]);
    }
    std::sort(tbv.begin(), tbv.end());
  }
  Dists db(tbv.size());
  for (size_t k = 0; k < tbv.size(); ++k) db[k] = tbv[k] - (k == 0 ? 0 : tbv[k - 1]);
  const auto casc = cascades_of(sa(), tpxm::FCSmod[size_t(slot_b)]);
  const int nch = tpxm::FCSmod[size_t(slot_b)].no_of_mtau_times;
  const int ib = 1;
  if (c.feed == Feed::kSmallBlocks || c.feed == Feed::kSmallBlocksPortions)
    tpxm::calc_block_limit = 700;
  if (c.feed == Feed::kPortions || c.feed == Feed::kSmallBlocksPortions) {
    // both lists grow up to a common moment; the last step brings the final third
    std::mt19937 rng(4);
    size_t fa = 0, fb = 0;
    const uint64_t t_end = std::max(ta.back(), tbv.back());
    for (uint64_t now = 0; fa < n || fb < tbv.size();) {
      now = now + 1 + rng() % 40000;
      if (now > t_end * 2 / 3) now = t_end;
      size_t na = fa, nb = fb;
      while (na < n && ta[na] <= now) ++na;
      while (nb < tbv.size() && tbv[nb] <= now) ++nb;
      feed(kSlot, 0, da, fa, na);
      feed(slot_b, ib, db, fb, nb);
      fa = na;
      fb = nb;
      const int r = calculate_cross_mtfcs(0, ib, kSlot, slot_b, 0);
      ASSERT_TRUE(r == 0 || r == -1) << r;
      if (a0().fcs_buf != nullptr) {
        ASSERT_EQ(mcurve(kSlot, 0, slot_b), ref_cross(ta, a0().fcs_phot_cnt, tbv, casc, nch))
            << "at " << now;
      }
    }
  } else {
    feed(kSlot, 0, da);
    feed(slot_b, ib, db);
    ASSERT_EQ(calculate_cross_mtfcs(0, ib, kSlot, slot_b, 0), 0);
  }
  const size_t starts = cross_starts(ta, tbv, window_of(casc));
  EXPECT_EQ(a0().fcs_phot_cnt, starts);
  const std::vector<double> h = mcurve(kSlot, 0, slot_b);
  EXPECT_EQ(h, ref_cross(ta, starts, tbv, casc, nch));
  EXPECT_EQ(a0().chan_no, ib);
  EXPECT_EQ(tpxm::fcs_calc_running, 0);
  tpxm::measure_in_progress = 0;
  ASSERT_EQ(calculate_cross_mtfcs(0, ib, kSlot, slot_b, 0), 0);
  EXPECT_EQ(mcurve(kSlot, 0, slot_b), h);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, MtCrossRef,
    ::testing::Values(CrossCase{"OneCall", 500, 500, true, Feed::kOneCall},
                      CrossCase{"Portions", 500, 500, true, Feed::kPortions},
                      CrossCase{"SmallBlocks", 500, 500, false, Feed::kSmallBlocks},
                      CrossCase{"SmallBlocksPortions", 500, 500, false, Feed::kSmallBlocksPortions},
                      CrossCase{"ClocksPortions", 500, 1000, false, Feed::kPortions},
                      CrossCase{"ClocksSmallBlocks", 500, 1000, false, Feed::kSmallBlocksPortions}),
    [](const auto& info) { return std::string(info.param.name); });

// A padding of 120 A photons far from every B photon, so that the first ones are start photons.
void pad_a(Dists* a, uint64_t gap) { a->insert(a->end(), 120, gap); }

struct GridCase {
  uint64_t b_first;            // tick of B's first photon
  double lag1, lag2bins;       // channel 1 and the channel of 2 bins of 2 ticks
};

// The cross grid starts at time 0: A photons at ticks 0 and 1 are one element of weight 2 in
// 2-tick bins; a B photon at tick 4 lies 2 bins on.
TEST_F(MtFcsTest, CrossGridStartsAtTimeZero) {
  const GridCase cases[] = {{1, 1.0, 2.0}, {0, 0.0, 2.0}};
  for (int i = 0; i < 2; ++i) {
    const GridCase c = cases[i];
    const int slot = 1 + i;
    make_mt_slot(slot, kClock, 2, 2, 16);
    Dists a{0, 1};
    pad_a(&a, 1000);
    feed(slot, 0, a);
    feed(slot, 1, Dists{c.b_first, 4 - c.b_first, 200000});
    ASSERT_EQ(calculate_cross_mtfcs(0, 1, slot, slot, 0), 0);
    const auto casc = cascades_of(tpxm::FCSmod[size_t(slot)], tpxm::FCSmod[size_t(slot)]);
    const std::vector<double> h = mcurve(slot, 0, slot);
    EXPECT_EQ(h[1], c.lag1);
    EXPECT_EQ(h[size_t(2 + casc[1].offset)], c.lag2bins);
    EXPECT_EQ(std::accumulate(h.begin(), h.end(), 0.0), c.lag1 + c.lag2bins);
  }
}

// Clocks 500 (A) and 1000 (B): A photons at A ticks 3, 6 and 9 lie at B ticks 1, 3 and 4, each
// converted from the run's start (one half rounds down), so a B photon at tick 5 lies 4, 2 and
// 1 ticks after them.
TEST_F(MtFcsTest, CrossClockRatioRoundsHalfDown) {
  make_mt_slot(kSlot, 500, 4, 2, 8);
  make_mt_slot(kSlotB, 1000, 4, 2, 8);
  Dists a{3, 3, 3};
  pad_a(&a, 2000);
  feed(kSlot, 0, a);
  feed(kSlotB, 0, Dists{5, 200000});
  ASSERT_EQ(calculate_cross_mtfcs(0, 0, kSlot, kSlotB, 0), 0);
  const std::vector<double> h = mcurve(kSlot, 0, kSlotB);
  EXPECT_EQ(h[1], 1.0);
  EXPECT_EQ(h[2], 1.0);
  EXPECT_EQ(h[3], 0.0);
  EXPECT_EQ(h[4], 1.0);
}

// ---- statistics ----

// G(tau) = channel * fcs_norm / bin width of the channel's cascade.
std::vector<double> displayed(const std::vector<mtau_cascade>& casc, const std::vector<double>& h,
                              double norm) {
  std::vector<double> g(h.size(), 0.0);
  for (const mtau_cascade& c : casc)
    for (int s = c.low + 1; s <= c.limit; ++s)
      g[size_t(s + c.offset)] = h[size_t(s + c.offset)] * norm / double(c.width);
  return g;
}

TEST_F(MtFcsTest, PoissonGivesOneAtEveryCascade) {
  tpxm::fcs_module_state& st = make_mt_slot(kSlot, kClock, 16, 2, 20000);
  feed(kSlot, 0, poisson_stream(13, 300000, 50.0));
  ASSERT_EQ(calculate_auto_mtfcs(&st, kSlot, 0, 0, 0), 0);
  const auto casc = cascades_of(st, st);
  ASSERT_GE(casc.size(), 9u);
  const std::vector<double> g = displayed(casc, mcurve(kSlot, 0, kSlot), a0().fcs_norm);
  for (size_t z = 0; z < casc.size(); ++z) {
    double sum = 0.0;
    for (int s = casc[z].low + 1; s <= casc[z].limit; ++s) {
      EXPECT_NEAR(g[size_t(s + casc[z].offset)], 1.0, 0.1) << "cascade " << z << " lag " << s;
      sum += g[size_t(s + casc[z].offset)];
    }
    EXPECT_NEAR(sum / (casc[z].limit - casc[z].low), 1.0, 0.03) << "cascade " << z;
  }
}

TEST_F(MtFcsTest, TelegraphStreamGivesItsDecayRate) {
  tpxm::fcs_module_state& st = make_mt_slot(kSlot, kClock, 16, 2, 8000);
  const double k = 1.0 / 300;  // switching rate each way: G - 1 decays with 2k
  feed(kSlot, 0, telegraph_stream(17, 300000, 1.0 / 10, 1.0 / 100, k));
  ASSERT_EQ(calculate_auto_mtfcs(&st, kSlot, 0, 0, 0), 0);
  const auto casc = cascades_of(st, st);
  const std::vector<double> g = displayed(casc, mcurve(kSlot, 0, kSlot), a0().fcs_norm);
  double level = 0.0;
  int nl = 0;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  int n = 0;
  for (const mtau_cascade& c : casc)
    for (int s = c.low + 1; s <= c.limit; ++s) {
      const double lag = double(uint64_t(s) * c.width);
      if (lag > 2400.0) {
        level += g[size_t(s + c.offset)];
        ++nl;
      }
    }
  ASSERT_GT(nl, 0);
  level /= nl;
  EXPECT_NEAR(level, 1.0, 0.05);
  for (const mtau_cascade& c : casc)
    for (int s = c.low + 1; s <= c.limit; ++s) {
      const double lag = double(uint64_t(s) * c.width);
      const double gv = g[size_t(s + c.offset)];
      if (lag < 30.0 || lag > 300.0 || gv <= level) continue;
      const double y = std::log(gv - level);
      sx += lag; sy += y; sxx += lag * lag; sxy += lag * y; ++n;
    }
  ASSERT_GT(n, 10);
  const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  EXPECT_NEAR(-slope, 2.0 * k, 0.06 * 2.0 * k);
}

// A delayed copy peaks in the channel of its delay: 40 ticks are 10 bins of 4 ticks.
TEST_F(MtFcsTest, DelayedCopyPeaksAtTheDelay) {
  make_mt_slot(kSlot, kClock, 16, 2, 2000);
  const Dists d = poisson_stream(3, 40000, 50.0);
  Dists delayed = d;
  delayed[0] += 40;
  feed(kSlot, 0, d);
  feed(kSlot, 1, delayed);
  ASSERT_EQ(calculate_cross_mtfcs(0, 1, kSlot, kSlot, 0), 0);
  const auto casc = cascades_of(sa(), sa());
  const std::vector<double> g = displayed(casc, mcurve(kSlot, 0, kSlot), a0().fcs_norm);
  const auto peak = std::max_element(g.begin(), g.end()) - g.begin();
  EXPECT_EQ(peak, 10 + casc[2].offset);
  EXPECT_EQ(casc[2].width, 4u);
}

// A delayed copy between slots of different clocks peaks at its delay: 2 us, 40 ticks of 50 ns
// (10 bins of 4 ticks) or 60 of 33.3 ns (15 bins), however many photons come before.
TEST_F(MtFcsTest, DelayedCopyAtTwoClocksPeaksAtTheDelay) {
  const struct {
    int slot_a, slot_b;
    uint32_t clock_a, clock_b;
    uint64_t lag;  // the delay in B's ticks
  } cases[] = {{1, 5, 250, 500, 40}, {2, 6, 500, 333, 60}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "clocks " << c.clock_a << " " << c.clock_b);
    make_mt_slot(c.slot_a, c.clock_a, 16, 2, 2000);
    make_mt_slot(c.slot_b, c.clock_b, 16, 2, 2000);
    const auto [da, db] = delayed_copy(82, 60000, 20000.0, 20000, c.clock_a, c.clock_b);
    feed(c.slot_a, 0, da);
    feed(c.slot_b, 0, db);
    ASSERT_EQ(calculate_cross_mtfcs(0, 0, c.slot_a, c.slot_b, 0), 0);
    const auto casc = cascades_of(tpxm::FCSmod[size_t(c.slot_a)], tpxm::FCSmod[size_t(c.slot_b)]);
    const std::vector<double> g =
        displayed(casc, mcurve(c.slot_a, 0, c.slot_b), rec(c.slot_a, 0).fcs_norm);
    const auto peak = size_t(std::max_element(g.begin(), g.end()) - g.begin());
    bool found = false;
    for (const mtau_cascade& z : casc)
      for (int k = z.low + 1; k <= z.limit; ++k)
        if (size_t(k + z.offset) == peak) {
          EXPECT_LE(std::abs(double(uint64_t(k) * z.width) - double(c.lag)), double(z.width));
          found = true;
        }
    EXPECT_TRUE(found);
    EXPECT_GT(g[peak], 10.0);
  }
}

// A 5 ms correlation with A's clock 500 and B's 250: B's table has a cascade more than A's, and
// every one of its points is filled; independent Poisson streams give 1.
TEST_F(MtFcsTest, CrossWithAFasterPartnerClockFillsEveryCascadeOfItsTable) {
  make_mt_slot(kSlot, 500, 16, 2, 100000);
  make_mt_slot(kSlotB, 250, 16, 2, 200000);
  ASSERT_GT(sb().no_of_cascades, sa().no_of_cascades);
  feed(kSlot, 0, poisson_stream(91, 80000, 20.0));
  feed(kSlotB, 0, poisson_stream(92, 80000, 40.0));
  ASSERT_EQ(calculate_cross_mtfcs(0, 0, kSlot, kSlotB, 0), 0);
  const auto casc = cascades_of(sa(), sb());
  const std::vector<double> g = displayed(casc, mcurve(kSlot, 0, kSlotB), a0().fcs_norm);
  ASSERT_GT(casc.back().width * uint64_t(casc.back().limit), uint64_t{190000});
  for (size_t z = 0; z < casc.size(); ++z) {
    double sum = 0.0;
    for (int k = casc[z].low + 1; k <= casc[z].limit; ++k) {
      const double v = g[size_t(k + casc[z].offset)];
      EXPECT_GT(v, 0.5) << "cascade " << z << " point " << k;
      sum += v;
    }
    EXPECT_NEAR(sum / (casc[z].limit - casc[z].low), 1.0, 0.03) << "cascade " << z;
  }
}

// One photon on every tick: each start photon has one partner at every lag of cascade 0, so the
// curve there is exactly 1 when the duration runs to the start photons' bound.
TEST_F(MtFcsTest, OnePhotonPerTickCorrelatesToExactlyOne) {
  tpxm::fcs_module_state& st = make_mt_slot(kSlot, kClock, 16, 2, 2000);
  const Dists ticks(20000, 1);
  feed(kSlot, 0, ticks);
  feed(kSlot, 1, ticks);
  feed(kSlot, 2, ticks);
  ASSERT_EQ(calculate_auto_mtfcs(&st, kSlot, 0, 0, 0), 0);
  ASSERT_EQ(calculate_cross_mtfcs(1, 2, kSlot, kSlot, 0), 0);
  const auto casc = cascades_of(st, st);
  for (int ch : {0, 1}) {
    SCOPED_TRACE(ch == 0 ? "auto" : "cross");
    const std::vector<double> g = displayed(casc, mcurve(kSlot, ch, kSlot), rec(kSlot, ch).fcs_norm);
    for (int k = 1; k <= casc[0].limit; ++k) EXPECT_DOUBLE_EQ(g[size_t(k)], 1.0) << k;
    for (size_t z = 1; z < casc.size(); ++z)
      for (int k = casc[z].low + 1; k <= casc[z].limit; ++k)
        EXPECT_NEAR(g[size_t(k + casc[z].offset)], 1.0, 2.0 * double(casc[z].width) / 20000)
            << "cascade " << z << " point " << k;
  }
}

// ---- failures and the replay gate ----

TEST_F(MtFcsTest, AutoFailuresGiveMinusThreeAndKeepTheCounts) {
  tpxm::fcs_module_state& st = make_mt_slot(kSlot, kClock, 16, 2, 2000);
  const Dists d = poisson_stream(12, 8000, 50.0);
  feed(kSlot, 0, d, 0, 4000);
  ASSERT_EQ(calculate_auto_mtfcs(&st, kSlot, 0, 0, 0), 0);
  feed(kSlot, 0, d, 4000, 8000);
  const uint32_t done = a0().fcs_phot_cnt;
  const std::vector<double> before = mcurve(kSlot, 0, kSlot);
  tpxm::set_analysis_realloc(fail_sized);
  fail_bytes = size_t(st.no_of_mtau_times) * sizeof(double);  // the temporary accumulator
  EXPECT_EQ(calculate_auto_mtfcs(&st, kSlot, 0, 0, 0), -3);
  EXPECT_EQ(a0().fcs_phot_cnt, done);
  EXPECT_EQ(mcurve(kSlot, 0, kSlot), before);
  tpxm::set_analysis_realloc(nullptr);
  a0().list_base = done + 2;  // the entries before the memory list would be in a missing file
  EXPECT_EQ(calculate_auto_mtfcs(&st, kSlot, 0, 0, 0), -3);
  a0().list_base = 0;
  EXPECT_EQ(a0().fcs_phot_cnt, done);
  EXPECT_EQ(mcurve(kSlot, 0, kSlot), before);
  EXPECT_EQ(tpxm::fcs_calc_running, 0);
  ASSERT_EQ(calculate_auto_mtfcs(&st, kSlot, 0, 0, 0), 0);
  const auto t = abs_times(d, d.size());
  const auto casc = cascades_of(st, st);
  EXPECT_EQ(mcurve(kSlot, 0, kSlot),
            ref_auto(t, auto_starts(t, window_of(casc)), casc, st.no_of_mtau_times));
}

TEST_F(MtFcsTest, CrossFailuresGiveMinusThreeAndKeepTheCounts) {
  make_mt_slot(kSlot, kClock, 16, 2, 2000);
  const Dists d = poisson_stream(12, 8000, 50.0);
  const Dists e = poisson_stream(13, 8000, 50.0);
  feed(kSlot, 0, d, 0, 4000);
  feed(kSlot, 1, e, 0, 4000);
  ASSERT_EQ(calculate_cross_mtfcs(0, 1, kSlot, kSlot, 0), 0);
  feed(kSlot, 0, d, 4000, 8000);
  feed(kSlot, 1, e, 4000, 8000);
  const uint32_t done_a = a0().fcs_phot_cnt, done_b = a0().cross_phot_cnt;
  const std::vector<double> before = mcurve(kSlot, 0, kSlot);
  tpxm::set_analysis_realloc(fail_sized);
  fail_bytes = size_t(sa().no_of_mtau_times) * sizeof(double);
  EXPECT_EQ(calculate_cross_mtfcs(0, 1, kSlot, kSlot, 0), -3);
  tpxm::set_analysis_realloc(nullptr);
  rec(kSlot, 1).list_base = done_b + 2;
  EXPECT_EQ(calculate_cross_mtfcs(0, 1, kSlot, kSlot, 0), -3);
  rec(kSlot, 1).list_base = 0;
  EXPECT_EQ(a0().fcs_phot_cnt, done_a);
  EXPECT_EQ(a0().cross_phot_cnt, done_b);
  EXPECT_EQ(mcurve(kSlot, 0, kSlot), before);
  EXPECT_EQ(tpxm::fcs_calc_running, 0);
}

TEST_F(MtFcsTest, NothingToDoGivesMinusOne) {
  tpxm::fcs_module_state& st = make_mt_slot(kSlot, kClock, 16, 2, 2000);
  feed(kSlot, 0, Dists{5});
  EXPECT_EQ(calculate_auto_mtfcs(&st, kSlot, 0, 0, 0), -1);  // one photon
  EXPECT_EQ(calculate_auto_mtfcs(&st, kSlot, 4, 0, 0), -1);  // index not used
  EXPECT_EQ(calculate_cross_mtfcs(0, 0, kSlot, kSlot, 0), -1);  // the same channel
  EXPECT_EQ(calculate_cross_mtfcs(0, 9, kSlot, kSlot, 0), -1);
  // B lies wholly before A's first photon
  feed(kSlot, 1, Dists{1, 1, 1});
  feed(kSlot, 0, Dists{100, 100, 100});
  EXPECT_EQ(calculate_cross_mtfcs(0, 1, kSlot, kSlot, 0), -1);
  // fewer than 100 A start photons: they wait
  const Dists a(150, 20);
  feed(kSlot, 2, a);
  feed(kSlot, 3, Dists(3000, 2));
  EXPECT_EQ(calculate_cross_mtfcs(2, 3, kSlot, kSlot, 0), -1);
  EXPECT_EQ(rec(kSlot, 2).fcs_phot_cnt, 0u);
  feed(kSlot, 2, Dists(200, 20));
  feed(kSlot, 3, Dists(3000, 2));
  EXPECT_EQ(calculate_cross_mtfcs(2, 3, kSlot, kSlot, 0), 0);
  EXPECT_GE(rec(kSlot, 2).fcs_phot_cnt, 100u);
  // memory-only lists after the run keep the running curve
  tpxm::no_diff_lists_files = 1;
  tpxm::measure_in_progress = 0;
  const std::vector<double> run = mcurve(kSlot, 2, kSlot);
  EXPECT_EQ(calculate_cross_mtfcs(2, 3, kSlot, kSlot, 0), -1);
  EXPECT_EQ(mcurve(kSlot, 2, kSlot), run);
  EXPECT_EQ(tpxm::fcs_calc_running, 0);
}

// A replayed log whose next record belongs to another calculation holds the call back (1) and
// leaves the record pending; the matching record lets it run.
TEST_F(MtFcsTest, ReplayGateHoldsBothKinds) {
  tpxm::fcs_module_state& st = make_mt_slot(kSlot, kClock, 16, 2, 2000);
  feed(kSlot, 0, poisson_stream(2, 4000, 50.0));
  feed(kSlot, 1, poisson_stream(3, 4000, 50.0));
  feed(kSlot, 2, poisson_stream(4, 4000, 50.0));
  const uint32_t auto_word = 0u | uint32_t(kSlot) << 8;
  const uint32_t cross_word = 2u | 1u << 8 | uint32_t(kSlot) << 16 | uint32_t(kSlot) << 20;
  const tpxm::func_log_rec recs[] = {{tpxm::kLogKindAuto, auto_word, 0, 0},
                                     {tpxm::kLogKindCross, cross_word, 0, 0},
                                     {tpxm::kLogKindCross, cross_word, 0, 0}};
  const std::string path = dir.path() + "/func1.log";
  {
    std::ofstream out(path, std::ios::binary);
    for (const auto& r : recs) {
      unsigned char b[tpxm::kLogRecordBytes];
      tpxm::encode_func_log_rec(r, b);
      out.write(reinterpret_cast<const char*>(b), tpxm::kLogRecordBytes);
    }
  }
  tpxm::replay_log_file[kSlot] = tpxm::OpenLargeFile(path.c_str(), 1, 0);
  ASSERT_GT(tpxm::replay_log_file[kSlot], 0);
  EXPECT_EQ(calculate_cross_mtfcs(2, 1, kSlot, kSlot, 0), 1);  // the auto record is next
  EXPECT_EQ(tpxm::replay_log_rec[kSlot].kind, tpxm::kLogKindAuto);
  EXPECT_EQ(rec(kSlot, 2).fcs_buf, nullptr);
  EXPECT_EQ(calculate_auto_mtfcs(&st, kSlot, 0, 0, 0), 0);
  const std::vector<double> after_auto = mcurve(kSlot, 0, kSlot);
  EXPECT_EQ(calculate_auto_mtfcs(&st, kSlot, 0, 0, 0), 1);  // the cross record is next
  EXPECT_EQ(tpxm::replay_log_rec[kSlot].kind, tpxm::kLogKindCross);
  EXPECT_EQ(mcurve(kSlot, 0, kSlot), after_auto);
  EXPECT_EQ(calculate_cross_mtfcs(2, 1, kSlot, kSlot, 0), 0);
  // the bypass bit lets a calculation run without its record, which stays pending
  tpxm::run_hist = tpxm::kHistBitFcs;
  EXPECT_EQ(calculate_auto_mtfcs(&st, kSlot, 0, 0, 0), -1);  // ran: no new photons
  EXPECT_EQ(tpxm::replay_log_rec[kSlot].kind, tpxm::kLogKindCross);
  tpxm::run_hist = 0;
  EXPECT_EQ(calculate_cross_mtfcs(2, 1, kSlot, kSlot, 0), -1);  // its record: ran, nothing new
  EXPECT_EQ(tpxm::replay_log_rec[kSlot].kind, 0u);
  EXPECT_EQ(tpxm::fcs_calc_running, 0);
  if (tpxm::replay_log_file[kSlot] > 0) (void)tpxm::CloseLargeFile(tpxm::replay_log_file[kSlot]);
  tpxm::replay_log_file[kSlot] = 0;
}

// A Cancel ends the portion without adding anything: the positions stay and the next call
// completes the curve; with stop action 2 the Cancel stops the measurement and the calculation
// goes on in full.
int g_updates = 0;
int cancel_second(int, int, int) {
  if (++g_updates != 2) return 0;
  tpxm::user_abort = 1;
  return 1;
}

class MtCancel : public MtFcsTest, public ::testing::WithParamInterface<int> {};

TEST_P(MtCancel, CancelledPortionAddsNothing) {
  const int action = GetParam();
  tpxm::fcs_module_state& st = make_mt_slot(kSlot, kClock, 16, 2, 2000);
  st.fcs_block = 1000;
  const Dists d = poisson_stream(6, 30000, 50.0);
  const Dists e = poisson_stream(16, 30000, 50.0);
  feed(kSlot, 0, d);
  feed(kSlot, 1, e);
  feed(kSlot, 2, d);
  const auto casc = cascades_of(st, st);
  const auto t = abs_times(d, d.size());
  const auto tb = abs_times(e, e.size());
  const std::vector<double> full_auto =
      ref_auto(t, auto_starts(t, window_of(casc)), casc, st.no_of_mtau_times);
  const std::vector<double> full_cross =
      ref_cross(t, cross_starts(t, tb, window_of(casc)), tb, casc, st.no_of_mtau_times);
  tpxm::set_calc_progress_update(cancel_second);
  tpxm::prog_hndl = 7;
  tpxm::fifo_stop_action = action;
  for (int kind = 0; kind < 2; ++kind) {
    g_updates = 0;
    tpxm::user_abort = 0;
    const int a = kind == 0 ? 0 : 2;
    auto run = [&] {
      return kind == 0 ? calculate_auto_mtfcs(&st, kSlot, 0, 0, 1)
                       : calculate_cross_mtfcs(2, 1, kSlot, kSlot, 1);
    };
    const std::vector<double>& full = kind == 0 ? full_auto : full_cross;
    ASSERT_EQ(run(), 0);
    EXPECT_GE(g_updates, 2);
    if (action == 2) {
      EXPECT_EQ(tpxm::user_abort, 0);
      EXPECT_EQ(mcurve(kSlot, a, kSlot), full);
    } else {
      EXPECT_EQ(rec(kSlot, a).fcs_phot_cnt, 0u);
      const std::vector<double> h = mcurve(kSlot, a, kSlot);
      EXPECT_EQ(std::accumulate(h.begin(), h.end(), 0.0), 0.0);
      tpxm::user_abort = 0;
      tpxm::prog_hndl = 0;
      ASSERT_EQ(run(), 0);
      EXPECT_EQ(mcurve(kSlot, a, kSlot), full);
      tpxm::prog_hndl = 7;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(StopActions, MtCancel, ::testing::Values(0, 2));

}  // namespace
}  // namespace tpxm_test
