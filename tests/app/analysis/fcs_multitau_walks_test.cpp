// The multi-tau correlators on streams that drive each form of their pair walk: bursts with
// more partners than a start element tests at once, a partner stream far denser than the start
// stream, partners that begin late, cascades binned densely from the first on, long cascades,
// binning factors 3 and 10 over portions, a progress step after every few start elements, and
// two slots calculating at once. Each curve equals a multi-tau counted from absolute times over
// maps of bins.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <numeric>
#include <thread>

#include "app/analysis/fcs_multitau.h"
#include "app/analysis/fcs_tables.h"
#include "tests/app/analysis/fcs_fixture.h"

namespace tpxm_test {
namespace {

using tpxm::calculate_auto_mtfcs;
using tpxm::calculate_cross_mtfcs;
using tpxm::mtau_cascade;

constexpr uint32_t kClock = 500;

// Photon counts per bin of width w of the times t[from..], counted from `origin`.
std::map<uint64_t, uint64_t> bin_map(const std::vector<uint64_t>& t, size_t from, uint64_t origin,
                                     uint64_t w) {
  std::map<uint64_t, uint64_t> m;
  for (size_t k = from; k < t.size(); ++k) ++m[(t[k] - origin) / w];
  return m;
}

// Every start bin up to `last` against the bins (low, limit] bins later, looked up by index.
void add_map_pairs(const std::map<uint64_t, uint64_t>& a, uint64_t last,
                   const std::map<uint64_t, uint64_t>& b, const mtau_cascade& c,
                   std::vector<double>* h) {
  for (const auto& [x, wa] : a) {
    if (x > last) break;
    for (int lag = c.low + 1; lag <= c.limit; ++lag) {
      const auto it = b.find(x + uint64_t(lag));
      if (it != b.end()) (*h)[size_t(c.offset + lag)] += double(wa * it->second);
    }
  }
}

// Autocorrelation of the start photons 0..starts-1: cascade 0 photon by photon, the cascades
// above it over the photons after the first, from the first one's tick.
std::vector<double> map_auto(const std::vector<uint64_t>& t, size_t starts,
                             const std::vector<mtau_cascade>& casc, int n) {
  std::vector<double> h(size_t(n), 0.0);
  if (starts == 0) return h;
  for (size_t i = 0; i < starts; ++i)
    for (size_t j = i + 1; j < t.size() && t[j] - t[i] <= uint64_t(casc[0].limit); ++j)
      if (t[j] != t[i]) h[t[j] - t[i]] += 1.0;
  for (size_t z = 1; z < casc.size(); ++z) {
    const auto bins = bin_map(t, 1, t[0], casc[z].width);
    add_map_pairs(bins, (t[starts] - t[0]) / casc[z].width, bins, casc[z], &h);
  }
  return h;
}

// Cross-correlation of the A start photons 0..starts-1, both grids from time 0.
std::vector<double> map_cross(const std::vector<uint64_t>& ta, size_t starts,
                              const std::vector<uint64_t>& tb,
                              const std::vector<mtau_cascade>& casc, int n) {
  std::vector<double> h(size_t(n), 0.0);
  if (starts == 0) return h;
  for (const mtau_cascade& c : casc)
    add_map_pairs(bin_map(ta, 0, 0, c.width), ta[starts - 1] / c.width, bin_map(tb, 0, 0, c.width),
                  c, &h);
  return h;
}

std::vector<uint64_t> times(const Dists& d) {
  std::vector<uint64_t> t(d.size());
  uint64_t acc = 0;
  for (size_t k = 0; k < d.size(); ++k) t[k] = acc += d[k];
  return t;
}

// A Poisson stream of mean spacing `mean` with a burst of `burst` photons 0 or 1 tick apart
// after every `every`-th photon.
Dists bursty(uint64_t seed, size_t n, double mean, size_t every, size_t burst) {
  const Dists base = poisson_stream(seed, n, mean);
  std::mt19937_64 rng(seed + 100);
  Dists d;
  for (size_t k = 0; k < base.size(); ++k) {
    d.push_back(base[k]);
    if (k % every == every - 1)
      for (size_t b = 0; b < burst; ++b) d.push_back(rng() % 2);
  }
  return d;
}

// A stream whose first photon comes `delay` ticks late.
Dists delayed(Dists d, uint64_t delay) {
  d[0] += delay;
  return d;
}

struct PathCase {
  const char* name;
  int points, factor;
  uint64_t ticks;
  std::function<Dists()> a, b;
  int32_t fcs_block;     // progress granularity; < 0 keeps the table's
  uint32_t block_limit;  // entries per block; 0 keeps the real one
  size_t portions;       // calls over growing lists; 1 = one call over everything
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class MtWalks : public FcsFixture, public ::testing::WithParamInterface<PathCase> {
 protected:
  static constexpr int kSlot = 2;
  static constexpr int kSlotB = 6;

  ~MtWalks() override { tpxm::fcs_multitau_reset(); }

  tpxm::fcs_module_state& mt_slot(int slot, const PathCase& c) {
    tpxm::fcs_module_state& st =
        make_slot(slot, kClock, float(double(c.ticks) * kClock * 1e-7));
    st.fcs_mode = uint16_t(0x8000 | c.points);
    tpxm::tau_bin = c.factor;
    EXPECT_EQ(tpxm::build_mtau_tab(&st, c.ticks), 0);
    if (c.fcs_block >= 0) st.fcs_block = c.fcs_block;
    return st;
  }
  static std::vector<mtau_cascade> cascades(const tpxm::fcs_module_state& st) {
    return tpxm::mtau_cascades(st.fcs_mode & 0x7FFF, st.no_of_cascades, st.no_of_mtau_times,
                               st.mtau_tab, st.max_corr_ticks, tpxm::tau_bin);
  }
  std::vector<double> result(int slot, int ch, int n) {
    const tpxm::chan_list_rec& r = rec(slot, ch);
    if (r.fcs_buf == nullptr) return {};
    return {r.fcs_buf, r.fcs_buf + n};
  }
};

TEST_P(MtWalks, AutoEqualsTheMapCount) {
  const PathCase c = GetParam();
  tpxm::fcs_module_state& st = mt_slot(kSlot, c);
  if (c.block_limit != 0) tpxm::calc_block_limit = c.block_limit;
  const Dists d = c.a();
  const auto t = times(d);
  const auto casc = cascades(st);
  const int n = st.no_of_mtau_times;
  for (size_t p = 1, fed = 0; p <= c.portions; ++p) {
    const size_t next = d.size() * p / c.portions;
    feed(kSlot, 0, d, fed, next);
    fed = next;
    const int r = calculate_auto_mtfcs(&st, kSlot, 0, 0, 0);
    ASSERT_TRUE(r == 0 || r == -1) << r;
    if (rec(kSlot, 0).fcs_buf != nullptr) {
      ASSERT_EQ(result(kSlot, 0, n), map_auto(t, rec(kSlot, 0).fcs_phot_cnt, casc, n)) << p;
    }
  }
  ASSERT_GT(rec(kSlot, 0).fcs_phot_cnt, 0u);
  const std::vector<double> h = result(kSlot, 0, n);
  EXPECT_GT(std::accumulate(h.begin(), h.end(), 0.0), 0.0);
  // the recalculation after the run in one call
  tpxm::measure_in_progress = 0;
  ASSERT_EQ(calculate_auto_mtfcs(&st, kSlot, 0, 0, 0), 0);
  EXPECT_EQ(result(kSlot, 0, n), map_auto(t, rec(kSlot, 0).fcs_phot_cnt, casc, n));
}

TEST_P(MtWalks, CrossEqualsTheMapCount) {
  const PathCase c = GetParam();
  mt_slot(kSlot, c);
  const tpxm::fcs_module_state& sb = mt_slot(kSlotB, c);
  if (c.block_limit != 0) tpxm::calc_block_limit = c.block_limit;
  const Dists da = c.a(), db = c.b();
  const auto ta = times(da), tb = times(db);
  const auto casc = cascades(sb);
  const int n = sb.no_of_mtau_times;
  for (size_t p = 1, fa = 0, fb = 0; p <= c.portions; ++p) {
    const size_t na = da.size() * p / c.portions, nb = db.size() * p / c.portions;
    feed(kSlot, 0, da, fa, na);
    feed(kSlotB, 1, db, fb, nb);
    fa = na;
    fb = nb;
    const int r = calculate_cross_mtfcs(0, 1, kSlot, kSlotB, 0);
    ASSERT_TRUE(r == 0 || r == -1) << r;
    if (rec(kSlot, 0).fcs_buf != nullptr) {
      ASSERT_EQ(result(kSlot, 0, n), map_cross(ta, rec(kSlot, 0).fcs_phot_cnt, tb, casc, n)) << p;
    }
  }
  ASSERT_GT(rec(kSlot, 0).fcs_phot_cnt, 0u);
  const std::vector<double> h = result(kSlot, 0, n);
  EXPECT_GT(std::accumulate(h.begin(), h.end(), 0.0), 0.0);
  tpxm::measure_in_progress = 0;
  ASSERT_EQ(calculate_cross_mtfcs(0, 1, kSlot, kSlotB, 0), 0);
  EXPECT_EQ(result(kSlot, 0, n), map_cross(ta, rec(kSlot, 0).fcs_phot_cnt, tb, casc, n));
}

INSTANTIATE_TEST_SUITE_P(
    Streams, MtWalks,
    ::testing::Values(
        // sparse cascades that meet bursts of 40 photons within a tick or two
        PathCase{"Bursts", 16, 2, 2000, [] { return bursty(1, 6000, 300.0, 300, 40); },
                 [] { return bursty(2, 6000, 280.0, 250, 40); }, -1, 0, 1},
        PathCase{"BurstsInPortions", 16, 2, 2000, [] { return bursty(3, 6000, 300.0, 200, 25); },
                 [] { return bursty(4, 6000, 310.0, 170, 30); }, -1, 1500, 7},
        // many partner elements between two start elements
        PathCase{"DensePartners", 16, 2, 2000, [] { return poisson_stream(5, 2000, 400.0); },
                 [] { return poisson_stream(6, 40000, 20.0); }, -1, 0, 3},
        // the partners begin long after the first start photons
        PathCase{"LatePartners", 16, 2, 2000, [] { return poisson_stream(7, 20000, 50.0); },
                 [] { return delayed(poisson_stream(8, 12000, 50.0), 400000); }, -1, 0, 1},
        // every bin holds photons from the first cascade above 0 on
        PathCase{"DenseFromTheStart", 16, 2, 4000, [] { return poisson_stream(9, 30000, 1.5); },
                 [] { return poisson_stream(10, 30000, 2.0); }, -1, 4000, 5},
        // 32 lags per cascade: more partners than a start element tests at once, in the dense
        // cascades a lag count of its own
        PathCase{"LongCascades", 64, 2, 8000, [] { return poisson_stream(11, 20000, 6.0); },
                 [] { return poisson_stream(12, 20000, 7.0); }, -1, 0, 4},
        PathCase{"Factor3Portions", 15, 3, 5000,
                 [] { return telegraph_stream(13, 20000, 1.0 / 5, 1.0 / 200, 1.0 / 3000); },
                 [] { return telegraph_stream(14, 20000, 1.0 / 6, 1.0 / 150, 1.0 / 2500); }, -1,
                 900, 9},
        PathCase{"Factor10Portions", 10, 10, 100000,
                 [] { return telegraph_stream(15, 20000, 1.0 / 4, 1.0 / 300, 1.0 / 5000); },
                 [] { return poisson_stream(16, 20000, 30.0); }, -1, 1100, 6},
        // a progress step after every other and every seventh start element
        PathCase{"StepEveryOther", 16, 2, 2000, [] { return poisson_stream(17, 12000, 8.0); },
                 [] { return poisson_stream(18, 12000, 9.0); }, 0, 0, 3},
        PathCase{"StepEverySeventh", 16, 2, 2000, [] { return poisson_stream(19, 12000, 30.0); },
                 [] { return bursty(20, 8000, 60.0, 50, 12); }, 5, 2000, 4}),
    [](const auto& info) { return std::string(info.param.name); });

// Two slots correlate at the same time, each on its own thread and over many blocks: one works
// with the arrays kept between calls, the other with arrays of its own, and both curves equal
// the map count, while the run and in the recalculation after it.
class MtWalksThreads : public MtWalks {};

TEST_F(MtWalksThreads, TwoSlotsCalculateAtOnce) {
  const PathCase c{"", 16, 2, 2000, nullptr, nullptr, -1, 3000, 1};
  tpxm::fcs_module_state& s1 = mt_slot(kSlot, c);
  tpxm::fcs_module_state& s2 = mt_slot(kSlotB, c);
  tpxm::calc_block_limit = c.block_limit;
  const Dists d1 = poisson_stream(31, 40000, 20.0);
  const Dists d2 = bursty(32, 30000, 25.0, 100, 10);
  feed(kSlot, 0, d1);
  feed(kSlotB, 0, d2);
  const auto casc = cascades(s1);
  const int n = s1.no_of_mtau_times;
  for (const int running : {1, 0}) {
    tpxm::measure_in_progress = running;
    int r1 = 1, r2 = 1;
    std::thread t1([&] { r1 = calculate_auto_mtfcs(&s1, kSlot, 0, 0, 0); });
    std::thread t2([&] { r2 = calculate_auto_mtfcs(&s2, kSlotB, 0, 0, 0); });
    t1.join();
    t2.join();
    EXPECT_EQ(r1, 0);
    EXPECT_EQ(r2, 0);
    EXPECT_EQ(result(kSlot, 0, n), map_auto(times(d1), rec(kSlot, 0).fcs_phot_cnt, casc, n));
    EXPECT_EQ(result(kSlotB, 0, n), map_auto(times(d2), rec(kSlotB, 0).fcs_phot_cnt, casc, n));
  }
  EXPECT_EQ(tpxm::fcs_calc_running, 0);
}

}  // namespace
}  // namespace tpxm_test
