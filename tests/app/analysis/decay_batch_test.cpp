// The decay calculations walk long lists in batches of photons split into interleaved walks.
// Each case runs the same lists twice: batched (no dialog) and photon by photon (with a progress
// dialog, which the batches leave alone), over growing lists with portions that cut the
// batches and over the complete lists afterwards. Curves and every stored walk position must
// agree after each call, and the curves equal the brute-force references.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/analysis/calc_shared.h"
#include "app/analysis/decay_calc.h"
#include "app/analysis/decay_threads.h"
#include "app/measure/measure_state.h"
#include "app/measure/photon_buffers.h"
#include "platform/ui/ui.h"
#include "tests/app/analysis/decay_fixture.h"

namespace tpxm_test {
namespace {

using Calc = int (*)(int, int, int, int, int);

struct BatchCase {
  const char* name;
  bool tcspc;
  bool multi;
  int64_t rt;
  uint64_t bt;
  uint64_t bins;
  int64_t off;
  double ph_mean, ref_mean;  // mean distances in ticks
  int64_t grid;              // times on multiples of grid: photons on reference events
  bool periodic_refs;        // references exactly ref_mean apart
  bool long_gaps;            // some distances of 2^32 ticks or more
  uint32_t block_limit;      // entries per portion
};

void PrintTo(const BatchCase& c, std::ostream* os) { *os << c.name; }

constexpr uint64_t kLong = uint64_t{1} << 32;

const BatchCase kBatchCases[] = {
    // the benchmark's shape: Poisson photons against a fixed period
    {"TcspcPeriodic", true, false, 150, 1, 256, 0, 80, 150, 1, true, false, 2500000},
    {"TcspcMultiPeriodic", true, true, 150, 1, 256, 0, 80, 150, 1, true, false, 2500000},
    // photons and references on a coarse grid: many photons on reference events, zero
    // distances in both lists, portions shorter than a batch's reference span
    {"TcspcTies", true, false, 60, 3, 20, 0, 12, 20, 4, false, false, 2500000},
    {"TcspcTiesMulti", true, true, 60, 3, 20, 0, 12, 20, 4, false, false, 3000},
    // a fixed period on the photons' grid: photons on reference events without two events at
    // one time, in batches cut by portions and with an offset on the photons
    {"TcspcTiesPeriodic", true, false, 60, 3, 20, 0, 12, 20, 4, true, false, 2500000},
    {"TcspcTiesPeriodicMulti", true, true, 60, 1, 64, 8, 6, 16, 2, true, false, 5000},
    // many reference events between photons: the window search runs on
    {"TcspcDenseRefs", true, false, 40, 7, 6, 5, 400, 9, 1, false, false, 2500000},
    // many photons per period, offset on the photons
    {"TcspcDensePhotons", true, true, 900, 10, 64, 7, 5, 700, 1, false, false, 6000},
    // long distances leave their batches to the photon-by-photon walk
    {"TcspcLongGaps", true, false, 150, 2, 80, 0, 80, 150, 1, false, true, 2500000},
    // a range past 2^32 ticks divides without the reciprocal
    {"TcspcHugeRange", true, true, int64_t(5) << 32, uint64_t(1) << 26, 1000, 0, 4e8, 1.5e9, 1,
     false, false, 2500000},
    {"MscPeriodic", false, false, 150, 1, 256, 0, 80, 150, 1, true, false, 2500000},
    // sweeps shorter than the reference period: photons between sweeps
    {"MscGaps", false, false, 90, 3, 30, 4, 40, 150, 1, true, false, 4000},
    // references denser than the range: sweeps pass over events; ties at starts and ends
    {"MscTies", false, false, 60, 5, 12, 0, 10, 15, 5, false, false, 2500000},
    {"MscDenseRefs", false, false, 100, 1, 100, 0, 300, 7, 1, false, false, 3000},
    {"MscLongGaps", false, false, 150, 7, 22, 0, 80, 150, 1, false, true, 2500000},
    {"MscHugeRange", false, false, int64_t(5) << 32, uint64_t(1) << 26, 80, 0, 4e8, 1.5e9, 1,
     false, false, 2500000},
};

// Absolute times of a case: photons and references, then a tail of references far apart, each
// with a photon 5 ticks before it (between sweeps), so that both calculations walk every real
// photon.
struct CaseStreams {
  std::vector<int64_t> ph, ref;
};
CaseStreams case_streams(const BatchCase& c, size_t n) {
  CaseStreams s;
  std::mt19937_64 rng(uint64_t(c.rt) ^ uint64_t(c.grid) * 977 ^ n);
  std::exponential_distribution<double> gp(1.0 / c.ph_mean), gr(1.0 / c.ref_mean);
  std::bernoulli_distribution jump(0.002);
  auto step = [&](std::exponential_distribution<double>& g) {
    int64_t d = int64_t(g(rng)) / c.grid * c.grid;
    if (c.long_gaps && jump(rng)) d += int64_t(kLong) + 3 * c.grid;
    return d;
  };
  int64_t t = 0;
  for (size_t k = 0; k < n; ++k) s.ph.push_back(t += step(gp));
  int64_t u = 0;
  while (u < t) s.ref.push_back(u += c.periodic_refs ? int64_t(c.ref_mean) : step(gr));
  int64_t at = s.ref.back() + 10 * c.rt;
  for (int k = 0; k < 40; ++k, at += 3 * c.rt) {
    s.ref.push_back(at);
    s.ph.push_back(at - 5);
  }
  return s;
}

int never_cancel(int, int, int) { return 0; }

class DecayBatchWalks : public DecayFixture {
 protected:
  // Channels 0/1 walk in batches, 2/3 photon by photon.
  void run_both(Calc calc) {
    tpxm::prog_hndl = 0;
    const int r_batched = calc(0, 0, 1, 0, 0);
    tpxm::prog_hndl = 1;
    const int r_single = calc(0, 2, 3, 0, 1);
    tpxm::prog_hndl = 0;
    ASSERT_EQ(r_batched, r_single);
    const tpxm::chan_list_rec &a = rec(0, 0), &b = rec(0, 2);
    EXPECT_EQ(a.decay_pos, b.decay_pos);
    EXPECT_EQ(a.decay_pos2, b.decay_pos2);
    EXPECT_EQ(a.decay_skipped, b.decay_skipped);
    EXPECT_EQ(a.decay_resume, b.decay_resume);
    EXPECT_EQ(a.decay_t_phot, b.decay_t_phot);
    EXPECT_EQ(a.decay_t_ref, b.decay_t_ref);
    EXPECT_EQ(curve_of(0), curve_of(2));
  }

  // Both pairs over growing lists in random portions during a run, then the recalculation of
  // the complete lists; the curves equal the brute-force reference after both.
  void walk_case(const BatchCase& c);

  // The complete streams of case `name` on pair a, a + 1 (0 for TCSPC, 2 for the multiscaler),
  // the geometry set, and the brute-force curve.
  struct Fed {
    BatchCase c;
    int a;
    DecayGeometry g;
    CaseStreams s;
    std::vector<uint32_t> want;
  };
  Fed feed_case(const std::string& name, size_t n) {
    Fed f{*std::find_if(std::begin(kBatchCases), std::end(kBatchCases),
                        [&](const BatchCase& x) { return x.name == name; }),
          0, {}, {}, {}};
    f.a = f.c.tcspc ? 0 : 2;
    f.g = DecayGeometry{.rt = f.c.rt, .bt = f.c.bt, .bins = f.c.bins, .off = f.c.off,
                        .multi = f.c.multi};
    set_geometry(f.g);
    f.s = case_streams(f.c, n);
    feed(0, f.a, dists_of(f.s.ph));
    feed(0, f.a + 1, dists_of(f.s.ref));
    f.want = f.c.tcspc ? brute_tcspc(f.s.ph, f.s.ref, f.g) : brute_msc(f.s.ph, f.s.ref, f.g);
    return f;
  }
  static int calc_of(const Fed& f) {
    return (f.c.tcspc ? tpxm::calculate_tcspc_decay : tpxm::calculate_msc_decay)(0, f.a, f.a + 1,
                                                                               0, 0);
  }
  // The display reads the curve of case `name` while another thread calculates it from the
  // complete lists, which then equals the reference.
  void expect_read_while_calculated(const std::string& name) {
    const Fed f = feed_case(name, 60000);
    tpxm::measure_in_progress = 0;
    EXPECT_EQ(calc_beside(f, [&](const std::atomic<bool>& done) { watch_curve(f.a, f.g.bins, done); }),
              0);
    EXPECT_EQ(curve_of(f.a), f.want);
  }

  // The calculation of the fed pair on another thread while watch(done) runs on this one; its
  // result.
  template <class Watch>
  int calc_beside(const Fed& f, Watch watch) {
    std::atomic<bool> done{false};
    int result = -9;
    std::thread task([&] {
      result = calc_of(f);
      done.store(true);
    });
    watch(done);
    task.join();
    return result;
  }
};

void DecayBatchWalks::walk_case(const BatchCase& c) {
  const DecayGeometry g{.rt = c.rt, .bt = c.bt, .bins = c.bins, .off = c.off, .multi = c.multi};
  set_geometry(g);
  tpxm::set_calc_progress_update(never_cancel);
  const Calc calc = c.tcspc ? tpxm::calculate_tcspc_decay : tpxm::calculate_msc_decay;
  const CaseStreams s = case_streams(c, 30000);
  const Dists dp = dists_of(s.ph), dr = dists_of(s.ref);

  // during a run both pairs grow in random steps, the references a random time behind the
  // photons
  tpxm::measure_in_progress = 1;
  tpxm::calc_block_limit = c.block_limit;
  std::mt19937_64 rng(17);
  std::uniform_int_distribution<size_t> step(500, 9000);
  std::uniform_int_distribution<size_t> lag(0, 3000);
  size_t fp = 0, fr = 0;
  while (fp < dp.size() || fr < dr.size()) {
    const size_t np = std::min(dp.size(), fp + step(rng));
    size_t nr = dr.size();
    if (np < dp.size()) {
      const int64_t until = s.ph[np - 1];
      nr = size_t(std::upper_bound(s.ref.begin(), s.ref.end(), until) - s.ref.begin());
      const size_t behind = lag(rng);
      nr = nr > behind ? nr - behind : 0;
    }
    nr = std::max(nr, fr);
    for (int ch : {0, 2}) feed(0, ch, dp, fp, np);
    for (int ch : {1, 3}) feed(0, ch, dr, fr, nr);
    fp = np;
    fr = nr;
    ASSERT_NO_FATAL_FAILURE(run_both(calc));
    if (HasFailure()) return;
  }

  const auto ph = abs_times(dp, dp.size(), c.tcspc ? c.off : 0);
  const auto ref = abs_times(dr, dr.size(), c.tcspc ? 0 : c.off);
  const std::vector<uint32_t> want = c.tcspc ? brute_tcspc(ph, ref, g) : brute_msc(ph, ref, g);
  EXPECT_EQ(curve_of(0), want);

  // the recalculation after the run, in the largest portions
  tpxm::measure_in_progress = 0;
  tpxm::calc_block_limit = tpxm::kCalcBlockEntries;
  for (int ch : {0, 2}) rec(0, ch).decay_pos = rec(0, ch).decay_pos2 = 0;
  ASSERT_NO_FATAL_FAILURE(run_both(calc));
  EXPECT_EQ(curve_of(0), want);
  tpxm::set_calc_progress_update(nullptr);
}

class DecayBatches : public DecayBatchWalks, public ::testing::WithParamInterface<BatchCase> {};

TEST_P(DecayBatches, EqualTheWalkPhotonByPhotonAndTheReference) { walk_case(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Shapes, DecayBatches, ::testing::ValuesIn(kBatchCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The display reads both curves while another thread recalculates them from complete lists in
// batches.
class DecayBatchThreads : public DecayBatchWalks {};

TEST_F(DecayBatchThreads, TheDisplayReadsTheCurvesWhileBatchesCountIntoThem) {
  for (const std::string name : {"TcspcPeriodic", "MscPeriodic"}) {
    SCOPED_TRACE(name);
    expect_read_while_calculated(name);
  }
}

// The events processed during a walk run a calculation of another pair on the same thread: each
// curve equals its reference.
class DecayBatchNested : public DecayFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(DecayBatchNested, ACalculationFromTheEventsOfAWalkLeavesItsCountsAlone) {
  const std::string name = GetParam();
  const BatchCase& c = *std::find_if(std::begin(kBatchCases), std::end(kBatchCases),
                                     [&](const BatchCase& x) { return x.name == name; });
  plat::ui::reset();
  const DecayGeometry g{.rt = c.rt, .bt = c.bt, .bins = c.bins, .off = c.off, .multi = c.multi};
  set_geometry(g);
  const CaseStreams s = case_streams(c, 60000);
  for (int ch : {0, 2}) feed(0, ch, dists_of(s.ph));
  for (int ch : {1, 3}) feed(0, ch, dists_of(s.ref));
  tpxm::measure_in_progress = 0;
  tpxm::prog_hndl = 0;
  static Calc calc = nullptr;
  static int nested = -9;
  calc = c.tcspc ? tpxm::calculate_tcspc_decay : tpxm::calculate_msc_decay;
  nested = -9;
  plat::ui::post_deferred_call([](void*) { nested = calc(0, 2, 3, 0, 0); }, nullptr);
  // events are processed during the walk (show_progress without a dialog)
  EXPECT_EQ(calc(0, 0, 1, 0, 1), 0);
  EXPECT_EQ(nested, 0);
  const std::vector<uint32_t> want =
      c.tcspc ? brute_tcspc(s.ph, s.ref, g) : brute_msc(s.ph, s.ref, g);
  EXPECT_EQ(curve_of(0), want);
  EXPECT_EQ(curve_of(2), want);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DecayBatchNested, ::testing::Values("TcspcPeriodic", "MscPeriodic"),
                         [](const auto& info) { return std::string(info.param); });


// Large portions walked in parts on several threads, each part from its own start: with one
// batch a part every portion of two batches or more splits, so part starts fall on ties,
// long distances and the cuts of growing lists.
class DecaySplitWalks : public DecayBatchWalks,
                        public ::testing::WithParamInterface<std::tuple<BatchCase, int>> {
 protected:
  ~DecaySplitWalks() override { tpxm::decay_threads_reset(); }
};

TEST_P(DecaySplitWalks, EqualTheWalkPhotonByPhotonAndTheReference) {
  tpxm::decay_threads = std::get<1>(GetParam());
  tpxm::decay_split_batches = 1;
  walk_case(std::get<0>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Shapes, DecaySplitWalks,
                         ::testing::Combine(::testing::ValuesIn(kBatchCases),
                                            ::testing::Values(1, 2, 3, 8)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::to_string(std::get<1>(info.param));
                         });

// Streams whose part starts are assumed wrongly, so that the parts are walked again.
struct RedoCase {
  const char* name;
  bool tcspc;
  int64_t rt;
  std::vector<int64_t> ph, ref;
};

void PrintTo(const RedoCase& c, std::ostream* os) { *os << c.name; }

std::vector<RedoCase> redo_cases() {
  std::vector<RedoCase> v;
  constexpr int64_t kPairs = 40000;
  {
    // TCSPC: photons in pairs at the reference events, every 10 ticks: the first of a pair
    // finds the event at its time current and takes the next one, the second lies inside that
    // period; a part that starts after the second assumes the event at its time current
    RedoCase c{"TcspcPairsOnEvents", true, 25, {}, {}};
    for (int64_t k = 1; k <= kPairs; ++k) {
      c.ph.push_back(10 * k);
      c.ph.push_back(10 * k);
    }
    for (int64_t k = 1; k <= 2 * kPairs + 10; ++k) c.ref.push_back(10 * k);
    v.push_back(std::move(c));
  }
  {
    // multiscaler: references every 40 ticks, a range of 60: only every other event starts a
    // sweep (those at odd multiples of 40), and the first event after each part's first photon
    // lies at a multiple of 80
    RedoCase c{"MscEveryOtherEvent", false, 60, {}, {}};
    for (int64_t k = 0; k < 2 * kPairs; ++k) c.ph.push_back(10 * k + 55);
    for (int64_t k = 1; k <= kPairs / 2 + 10; ++k) c.ref.push_back(40 * k);
    v.push_back(std::move(c));
  }
  // the tail of case_streams: the calculations walk every real photon
  for (RedoCase& c : v) {
    int64_t at = c.ref.back() + 10 * c.rt;
    for (int k = 0; k < 40; ++k, at += 3 * c.rt) {
      c.ref.push_back(at);
      c.ph.push_back(at - 5);
    }
  }
  return v;
}

class DecaySplitThreads : public DecayBatchWalks {
 protected:
  ~DecaySplitThreads() override {
    tpxm::set_calc_progress_update(nullptr);
  }
  void use_threads(int n) {
    tpxm::decay_threads = n;
    tpxm::decay_split_batches = 1;
    tpxm::set_calc_progress_update(never_cancel);
  }
};

class DecaySplitRedoThreads : public DecaySplitThreads,
                              public ::testing::WithParamInterface<RedoCase> {};

TEST_P(DecaySplitRedoThreads, PartsThatStartWronglyAreWalkedAgain) {
  const RedoCase& c = GetParam();
  const DecayGeometry g{.rt = c.rt, .bt = 1, .bins = uint64_t(c.rt), .off = 0, .multi = false};
  set_geometry(g);
  for (int ch : {0, 2}) feed(0, ch, dists_of(c.ph));
  for (int ch : {1, 3}) feed(0, ch, dists_of(c.ref));
  tpxm::measure_in_progress = 0;
  use_threads(4);
  ASSERT_NO_FATAL_FAILURE(run_both(c.tcspc ? tpxm::calculate_tcspc_decay
                                           : tpxm::calculate_msc_decay));
  EXPECT_GT(tpxm::decay_parts_redone.load(), 0u);
  const std::vector<uint32_t> want =
      c.tcspc ? brute_tcspc(c.ph, c.ref, g) : brute_msc(c.ph, c.ref, g);
  EXPECT_EQ(curve_of(0), want);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DecaySplitRedoThreads, ::testing::ValuesIn(redo_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The display reads the curves while the parts count into their own sums and the calculating
// thread adds them in.
TEST_F(DecaySplitThreads, TheDisplayReadsTheCurvesWhileThePartsAreAddedIn) {
  use_threads(3);
  for (const std::string name : {"TcspcPeriodic", "MscPeriodic"}) {
    SCOPED_TRACE(name);
    expect_read_while_calculated(name);
  }
}

// A stop request while the parts walk ends the call at a state the walk continues from: after
// the stop is taken back, the next call of the run completes the curve.
TEST_F(DecaySplitThreads, AStopDuringTheWalkOfPartsLeavesAStateTheWalkGoesOnFrom) {
  use_threads(4);
  for (const std::string name : {"TcspcPeriodic", "MscPeriodic"}) {
    SCOPED_TRACE(name);
    const Fed f = feed_case(name, 400000);
    // portions of a few parts each: the counts of the first appear while later ones walk
    tpxm::measure_in_progress = 1;
    tpxm::calc_block_limit = 50000;
    // the stop as soon as counts appear
    const auto stop_on_counts = [&](const std::atomic<bool>& done) {
      uint32_t* curve = curve_ptr(f.a);
      while (!done.load()) {
        uint32_t sum = 0;
        for (uint64_t t = 0; t < f.g.bins; ++t)
          sum += std::atomic_ref<uint32_t>(curve[t]).load(std::memory_order_relaxed);
        if (sum > 0) {
          tpxm::fifo_stop_action = 3;
          return;
        }
        std::this_thread::yield();
      }
    };
    EXPECT_EQ(calc_beside(f, stop_on_counts), 0);
    // the first portion's counts appear while seven more are to come
    EXPECT_LT(rec(0, f.a).decay_pos, f.s.ph.size() / 2);
    EXPECT_EQ(tpxm::user_abort.load(), 1);
    tpxm::fifo_stop_action = 0;
    tpxm::user_abort = 0;
    for (int k = 0;
         k < 100 && rec(0, f.a).decay_pos + rec(0, f.a).decay_skipped + 40 < f.s.ph.size(); ++k)
      ASSERT_EQ(calc_of(f), 0);
    EXPECT_EQ(curve_of(f.a), f.want);
    tpxm::measure_in_progress = 0;
    tpxm::calc_block_limit = tpxm::kCalcBlockEntries;
  }
}

}  // namespace
}  // namespace tpxm_test
