// The EVT decay curves from photon lists: TCSPC and multiscaler emulation against a reference
// channel, in one call, over portions and calls, in image mode, and the recalculation question.
#include "app/analysis/decay_calc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/analysis/histogram_init.h"
#include "app/datafiles/meas_info.h"
#include "app/measure/measure_state.h"
#include "app/datafiles/meas_info_index.h"
#include "platform/ui/ui.h"
#include "tests/app/analysis/decay_fixture.h"

namespace tpxm_test {
namespace {

using tpxm::calculate_msc_decay;
using tpxm::calculate_tcspc_decay;
using Calc = int (*)(int, int, int, int, int);

class DecayCalcTest : public DecayFixture {
 protected:
  void feed_times(int ch, const std::vector<int64_t>& t) { feed(0, ch, dists_of(t)); }
  tpxm::chan_list_rec& pr() { return rec(0, kPhot); }
};

// ---------------------------------------------------------------------------------------------
// Indices

TEST_F(DecayCalcTest, BadIndicesChangeNothing) {
  set_geometry({});
  feed_times(kPhot, {30, 50, 130, 230, 330});
  feed_times(kRef, {100, 200, 300, 400});
  for (Calc calc : {calculate_tcspc_decay, calculate_msc_decay}) {
    for (auto [a, b] : std::vector<std::pair<int, int>>{{0, 0}, {-1, 1}, {0, -1}, {4, 1}, {0, 4}}) {
      EXPECT_EQ(calc(0, a, b, 0, 0), -1) << a << "," << b;
      EXPECT_EQ(pr().decay_hist, nullptr);
      EXPECT_EQ(pr().decay_pos, 0u);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// TCSPC: the cases of reversed start-stop with RT 100, BT 10

struct TcspcCase {
  const char* name;
  std::vector<int64_t> photons, refs;
  bool multi;
  uint64_t bins;
  std::vector<std::pair<int, uint32_t>> counts;  // (bin, count); all others 0
};

const TcspcCase kTcspcCases[] = {
    // 30 -> 100: t 3; 50 a further photon of the same period (t 5 with multi_photon);
    // 130 -> 200: t 3
    {"PeriodWithoutMulti", {30, 50, 130}, {100, 200}, false, 10, {{3, 2}}},
    {"PeriodWithMulti", {30, 50, 130}, {100, 200}, true, 10, {{3, 2}, {5, 1}}},
    // a reference 0 ticks after a photon: t = RT / BT = 10, outside 10 bins, inside 11
    {"ZeroDistanceOutside", {50, 60}, {50, 150}, false, 10, {{1, 1}}},
    {"ZeroDistanceInside", {50, 60}, {50, 150}, false, 11, {{10, 1}, {1, 1}}},
    // a photon at the time of the current reference event is timed to the next one
    {"AtCurrentReference", {30, 100}, {100, 200}, false, 10, {{3, 1}, {0, 1}}},
    // a photon more than RT before its reference event is not counted
    {"BeyondRange", {30, 260}, {250, 300}, false, 10, {{6, 1}}},
};

class TcspcCases : public DecayCalcTest, public ::testing::WithParamInterface<TcspcCase> {};

TEST_P(TcspcCases, Curve) {
  const TcspcCase& c = GetParam();
  set_geometry({.rt = 100, .bt = 10, .bins = c.bins, .off = 0, .multi = c.multi});
  feed_times(kPhot, c.photons);
  feed_times(kRef, c.refs);
  ASSERT_EQ(calculate_tcspc_decay(0, kPhot, kRef, 0, 0), 0);
  std::vector<uint32_t> want(c.bins, 0);
  for (auto [bin, n] : c.counts) want[size_t(bin)] = n;
  EXPECT_EQ(curve_of(kPhot), want);
  EXPECT_EQ(pr().decay_hist, curve_ptr(kPhot));
}

INSTANTIATE_TEST_SUITE_P(Part, TcspcCases, ::testing::ValuesIn(kTcspcCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Multiscaler

// Enough entries for the multiscaler: 20 sweeps from 10000 on, each with a photon at t 9.
void pad_msc(std::vector<int64_t>* ph, std::vector<int64_t>* ref) {
  for (int k = 0; k < 20; ++k) {
    ref->push_back(10000 + 1000 * k);
    ph->push_back(10000 + 1000 * k + 95);
  }
}

TEST_F(DecayCalcTest, MultiscalerSweeps) {
  set_geometry({.rt = 100, .bt = 10, .bins = 10});
  // 0 starts a sweep: 10 and 40 at t 1 and 4, 30 ignored; 170 ends it, 150 starts the next: t 2
  std::vector<int64_t> ph{10, 40, 170}, ref{0, 30, 150};
  pad_msc(&ph, &ref);
  feed_times(kPhot, ph);
  feed_times(kRef, ref);
  ASSERT_EQ(calculate_msc_decay(0, kPhot, kRef, 0, 0), 0);
  const std::vector<uint32_t> c = curve_of(kPhot);
  EXPECT_EQ(c[1], 1u);
  EXPECT_EQ(c[4], 1u);
  EXPECT_EQ(c[2], 1u);
  EXPECT_EQ(c[0] + c[3] + c[5] + c[6] + c[7] + c[8], 0u);
  EXPECT_GT(c[9], 0u);
}

// After the run the sweep of the last reference event is counted: its photons at t 2 and 5
// beside the twenty sweeps of the padding, whose last one is counted too; a photon after it is
// not.
TEST_F(DecayCalcTest, MultiscalerCountsTheLastSweepAfterTheRun) {
  set_geometry({.rt = 100, .bt = 10, .bins = 10});
  std::vector<int64_t> ph{10}, ref{0};
  pad_msc(&ph, &ref);
  const int64_t last = ref.back();
  ph.insert(ph.end(), {last + 120, last + 150, last + 400});
  ref.push_back(last + 100);  // starts the last sweep
  feed_times(kPhot, ph);
  feed_times(kRef, ref);
  tpxm::measure_in_progress = 0;
  ASSERT_EQ(calculate_msc_decay(0, kPhot, kRef, 0, 0), 0);
  const std::vector<uint32_t> c = curve_of(kPhot);
  EXPECT_EQ(c[1], 1u);
  EXPECT_EQ(c[9], 20u);
  EXPECT_EQ(c[2], 1u);
  EXPECT_EQ(c[5], 1u);
  EXPECT_EQ(std::accumulate(c.begin(), c.end(), 0u), 23u);
}

TEST_F(DecayCalcTest, MultiscalerSweepEndsAtRange) {
  set_geometry({.rt = 100, .bt = 10, .bins = 11});
  // the event at 100 starts the next sweep; the photon at 100 is its t 0, not t 10 of the first
  std::vector<int64_t> ph{100}, ref{0, 100};
  pad_msc(&ph, &ref);
  feed_times(kPhot, ph);
  feed_times(kRef, ref);
  ASSERT_EQ(calculate_msc_decay(0, kPhot, kRef, 0, 0), 0);
  const std::vector<uint32_t> c = curve_of(kPhot);
  EXPECT_EQ(c[0], 1u);
  EXPECT_EQ(c[10], 0u);
}

TEST_F(DecayCalcTest, MultiscalerSkipsPhotonsBeforeTheFirstReference) {
  set_geometry({.rt = 100, .bt = 10, .bins = 10});
  // 10, 20, 30 precede the first event; 1050 comes after the sweep from 1000 and before 1200
  std::vector<int64_t> ph{10, 20, 30, 1020, 1150, 1210}, ref{1000, 1200};
  pad_msc(&ph, &ref);
  feed_times(kPhot, ph);
  feed_times(kRef, ref);
  ASSERT_EQ(calculate_msc_decay(0, kPhot, kRef, 0, 0), 0);
  EXPECT_EQ(pr().decay_skipped, 3u);
  const std::vector<uint32_t> c = curve_of(kPhot);
  EXPECT_EQ(c[2], 1u);  // 1020
  EXPECT_EQ(c[1], 1u);  // 1210
  EXPECT_EQ(std::accumulate(c.begin(), c.begin() + 9, 0u), 2u);
}

TEST_F(DecayCalcTest, MultiscalerNeedsEnoughEntriesAndAReference) {
  set_geometry({.rt = 100, .bt = 10, .bins = 10});
  std::vector<int64_t> ph, ref;
  pad_msc(&ph, &ref);
  ph.pop_back();  // 19 photons
  feed_times(kPhot, ph);
  feed_times(kRef, ref);
  EXPECT_EQ(calculate_msc_decay(0, kPhot, kRef, 0, 0), -1);
  // every photon of the first portion before the first reference event
  std::vector<int64_t> early, late;
  for (int k = 0; k < 30; ++k) {
    early.push_back(10 + k);
    late.push_back(100000 + k);
  }
  feed_times(2, early);
  feed_times(3, late);
  EXPECT_EQ(calculate_msc_decay(0, 2, 3, 0, 0), -1);
  EXPECT_EQ(rec(0, 2).decay_pos2, 0u);
}

// ---------------------------------------------------------------------------------------------
// Both against the brute-force references on seeded streams

struct Streams {
  std::vector<int64_t> ph, ref;
};

// Poisson photons (mean 80 ticks) and references (mean 150), then a tail of sweeps whose photons
// neither calculation counts, so that every real photon is walked whatever the portions.
Streams seeded_streams(uint64_t seed, size_t n, int64_t rt) {
  Streams s;
  std::mt19937_64 rng(seed);
  std::exponential_distribution<double> gp(1.0 / 80.0), gr(1.0 / 150.0);
  double t = 0.0, u = 0.0;
  for (size_t k = 0; k < n; ++k) s.ph.push_back(int64_t(t += gp(rng)));
  while (u < t) s.ref.push_back(int64_t(u += gr(rng)));
  int64_t at = s.ref.back() + 10 * rt;
  for (int k = 0; k < 40; ++k, at += 3 * rt) {
    s.ref.push_back(at);
    s.ph.push_back(at + 5);
  }
  return s;
}

struct SeededCase {
  const char* name;
  bool tcspc;
  bool multi;
};
const SeededCase kSeededCases[] = {
    {"Tcspc", true, false}, {"TcspcMulti", true, true}, {"Multiscaler", false, false}};

class DecaySeeded : public DecayCalcTest, public ::testing::WithParamInterface<SeededCase> {};

TEST_P(DecaySeeded, EqualsTheReferenceInOneCallAndOverPortions) {
  const SeededCase& c = GetParam();
  const DecayGeometry g{.rt = 150, .bt = 10, .bins = 16, .off = 7, .multi = c.multi};
  set_geometry(g);
  const Calc calc = c.tcspc ? calculate_tcspc_decay : calculate_msc_decay;
  const Streams s = seeded_streams(c.tcspc ? 51 : 52, 6000, g.rt);
  const Dists dp = dists_of(s.ph), dr = dists_of(s.ref);
  // the offset moves the photons (TCSPC) or the reference events (multiscaler) later
  const auto ph = abs_times(dp, dp.size(), c.tcspc ? g.off : 0);
  const auto ref = abs_times(dr, dr.size(), c.tcspc ? 0 : g.off);
  const std::vector<uint32_t> want = c.tcspc ? brute_tcspc(ph, ref, g) : brute_msc(ph, ref, g);
  ASSERT_GT(std::accumulate(want.begin(), want.end(), 0u), 1000u);
  // after the run the multiscaler's last sweep runs to its end
  const std::vector<uint32_t> whole = c.tcspc ? want : whole_msc(ph, ref, g);

  // one call over the complete lists of channels 0 and 1
  feed(0, kPhot, dp);
  feed(0, kRef, dr);
  tpxm::measure_in_progress = 0;
  ASSERT_EQ(calc(0, kPhot, kRef, 0, 0), 0);
  EXPECT_EQ(curve_of(kPhot), whole);

  // during a run, channels 2 and 3 grow in random steps, the references a random time behind
  // the photons; small portions cut both lists
  tpxm::measure_in_progress = 1;
  tpxm::calc_block_limit = 37;
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<int64_t> step(50, 4000), lag(0, 3000);
  size_t fp = 0, fr = 0;
  std::set<int32_t> resumes;
  for (int64_t until = 0; fp < dp.size() || fr < dr.size();) {
    until += step(rng);
    const size_t np = size_t(std::upper_bound(s.ph.begin(), s.ph.end(), until) - s.ph.begin());
    const size_t nr = np == dp.size() ? dr.size()
                                      : size_t(std::upper_bound(s.ref.begin(), s.ref.end(),
                                                                until - lag(rng)) -
                                               s.ref.begin());
    feed(0, 2, dp, fp, np);
    if (nr > fr) feed(0, 3, dr, fr, nr);
    fp = np;
    fr = std::max(fr, nr);
    const int r = calc(0, 2, 3, 0, 0);
    ASSERT_TRUE(r == 0 || r == -1) << r;
    resumes.insert(rec(0, 2).decay_resume);
  }
  EXPECT_EQ(curve_of(2), want);
  if (c.tcspc) {
    EXPECT_TRUE(resumes.count(1) && resumes.count(2));
  } else {
    for (int k = 1; k <= 4; ++k) EXPECT_TRUE(resumes.count(k)) << k;
  }
  // the recalculation after the run (positions reset by the tables) equals the incremental result
  tpxm::measure_in_progress = 0;
  rec(0, 2).decay_pos = rec(0, 2).decay_pos2 = 0;
  ASSERT_EQ(calc(0, 2, 3, 0, 0), 0);
  EXPECT_EQ(curve_of(2), whole);
}

INSTANTIATE_TEST_SUITE_P(Streams, DecaySeeded, ::testing::ValuesIn(kSeededCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A reference at a fixed period with exponentially delayed photons: the curve's slope gives the
// decay time.
TEST_F(DecayCalcTest, ExponentialDelaysGiveTheDecayTime) {
  constexpr int64_t kPeriod = 2560;
  constexpr double kTau = 200.0;
  const DecayGeometry g{.rt = kPeriod, .bt = 10, .bins = 256};
  std::mt19937_64 rng(3);
  std::exponential_distribution<double> delay(1.0 / kTau);
  std::bernoulli_distribution has(0.6);
  std::vector<int64_t> ph, ref;
  for (int k = 0; k < 200000; ++k) {
    const int64_t r = int64_t(k) * kPeriod;
    ref.push_back(r);
    if (!has(rng)) continue;
    double x;
    do x = delay(rng); while (x >= double(kPeriod - 1));
    ph.push_back(r + 1 + int64_t(x));
  }
  for (bool tcspc : {true, false}) {
    SCOPED_TRACE(tcspc ? "tcspc" : "multiscaler");
    set_geometry(g);
    const int a = tcspc ? 0 : 2, b = tcspc ? 1 : 3;
    feed_times(a, ph);
    feed_times(b, ref);
    // TCSPC times a photon to the next period's event: its bin is its delay after this one
    ASSERT_EQ((tcspc ? calculate_tcspc_decay : calculate_msc_decay)(0, a, b, 0, 0), 0);
    const std::vector<uint32_t> c = curve_of(a);
    // weighted fit of log counts over five decay times
    double sw = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t t = 0; t < size_t(5 * kTau / 10); ++t) {
      if (c[t] == 0) continue;
      const double w = c[t], x = double(t), y = std::log(double(c[t]));
      sw += w, sx += w * x, sy += w * y, sxx += w * x * x, sxy += w * x * y;
    }
    const double slope = (sw * sxy - sx * sy) / (sw * sxx - sx * sx);
    EXPECT_NEAR(-10.0 / slope / kTau, 1.0, 0.02);
  }
}

// A Cancel of the progress dialog, or stop action 3, ends the call early with what was counted.
int cancel_at_once(int, int, int) { return 1; }

TEST_F(DecayCalcTest, ACancelOrAStopEndsTheCallEarly) {
  const DecayGeometry g{.rt = 150, .bt = 10, .bins = 16};
  set_geometry(g);
  const Streams s = seeded_streams(9, 60000, g.rt);
  for (int ch = 0; ch < 4; ch += 2) {
    feed(0, ch, dists_of(s.ph));
    feed(0, ch + 1, dists_of(s.ref));
  }
  tpxm::prog_hndl = 1;
  tpxm::set_calc_progress_update(cancel_at_once);
  ASSERT_EQ(calculate_tcspc_decay(0, 0, 1, 0, 1), 0);
  const uint32_t walked = rec(0, 0).decay_pos;
  EXPECT_GT(walked, 10000u);
  EXPECT_LT(walked, 20000u);
  tpxm::set_calc_progress_update(nullptr);
  tpxm::prog_hndl = 0;

  tpxm::fifo_stop_action = 3;
  ASSERT_EQ(calculate_msc_decay(0, 2, 3, 0, 0), 0);
  EXPECT_EQ(tpxm::user_abort, 1);
  EXPECT_LT(rec(0, 2).decay_pos, 50000u);  // the stop test of the 10002nd sweep start
  tpxm::fifo_stop_action = 0;
}

// ---------------------------------------------------------------------------------------------
// Image mode

class DecayImage : public DecayCalcTest {
 protected:
  DecayImage() {
    tpxm::fifo_image_mode = 1;
    st_->tcspc_ref_chan = kRef;
    st_->msc_ref_chan = kRef;
    tpxm::img_x = 3;
    tpxm::img_y = 2;
    tpxm::max_imgx = 4;
    tpxm::frame_length = 2 * 4 * 10;
    tpxm::evt_inp_frame[kPhot] = 1;
    tpxm::tpx_buf[0].assign(3 * 80, 0);
    set_geometry({.rt = 100, .bt = 10, .bins = 10});
  }
  static size_t at(int frame, uint32_t y, uint32_t x, uint32_t t) {
    return size_t(frame) * 80 + y * 40 + x * 10 + t;
  }
  static uint32_t px(uint32_t y, uint32_t x) { return y << 16 | x; }
  std::vector<uint16_t>& img() { return tpxm::tpx_buf[0]; }
};

TEST_F(DecayImage, CountsOnlyPixelsInsideTheImage) {
  // each photon at 30 ticks before its reference event: t 7
  feed_pixels(kPhot, {70, 100, 100, 100, 100},
              {px(1, 2), 0xFFFFFFFFu, px(0, 3), px(0, 0), px(1, 0)});
  feed(0, kRef, Dists(6, 100));
  img()[at(1, 0, 0, 7)] = 65535;
  ASSERT_EQ(calculate_tcspc_decay(0, kPhot, kRef, 0, 0), 0);
  std::vector<uint16_t> want(3 * 80, 0);
  want[at(1, 1, 2, 7)] = 1;
  want[at(1, 0, 0, 7)] = 65535;
  want[at(1, 1, 0, 7)] = 1;
  EXPECT_EQ(img(), want);
  EXPECT_EQ(curve_of(kPhot), std::vector<uint32_t>(10, 0));
  const std::vector<std::string> calls{"add_photon_to_zArr(0,0,1,2,7)",
                                       "add_photon_to_zArr(0,0,0,0,7)",
                                       "add_photon_to_zArr(0,0,1,0,7)"};
  EXPECT_EQ(display_calls.log, calls);

  // after the run (positions reset by the tables): counted again, the image traces not fed
  reset_display_calls();
  tpxm::measure_in_progress = 0;
  pr().decay_pos = pr().decay_pos2 = 0;
  ASSERT_EQ(calculate_tcspc_decay(0, kPhot, kRef, 0, 0), 0);
  EXPECT_EQ(img()[at(1, 1, 2, 7)], 2);
  EXPECT_TRUE(display_calls.log.empty());
}

TEST_F(DecayImage, AChannelWithoutFrameCountsNothing) {
  tpxm::evt_inp_frame[kPhot] = -1;
  feed_pixels(kPhot, {70, 100, 100}, {px(0, 0), px(1, 1), px(1, 2)});
  feed(0, kRef, Dists(4, 100));
  for (Calc calc : {calculate_tcspc_decay, calculate_msc_decay}) {
    (void)calc(0, kPhot, kRef, 0, 0);
    EXPECT_EQ(img(), std::vector<uint16_t>(3 * 80, 0));
  }
}

TEST_F(DecayImage, APhotonWaitingForItsReferenceKeepsItsPixel) {
  // two-entry portions: the reference events run out while 250 is searched
  tpxm::calc_block_limit = 2;
  feed_pixels(kPhot, {30, 220, 150, 10}, {px(0, 1), px(1, 2), px(0, 0), px(0, 0)});
  feed_times(kRef, {100, 200, 300, 500});
  ASSERT_EQ(calculate_tcspc_decay(0, kPhot, kRef, 0, 0), 0);
  EXPECT_EQ(img()[at(1, 0, 1, 3)], 1);  // 30 -> 100
  EXPECT_EQ(img()[at(1, 1, 2, 5)], 1);  // 250 -> 300
  EXPECT_EQ(img()[at(1, 0, 0, 0)], 1);  // 400 -> 500
}

// ---------------------------------------------------------------------------------------------
// TAC parameters

TEST_F(DecayCalcTest, ARangeChangeDerivesTheTicksAndKeepsTheCurve) {
  for (bool dither : {false, true}) {
    SCOPED_TRACE(dither ? "dither" : "no dither");
    st_->evt_tdc_pair = 1;
    tpxm::evt_dither_active = dither ? 1 : 0;
    const uint64_t f = dither ? 1 : 2;
    set_sys(tpxm::SP_TAC_R, 5e-8f);  // 500 ticks of 0.1 ns
    set_sys(tpxm::SP_TAC_OF, 0.0f);
    st_->decay_range = 0.0;
    const int a = dither ? 2 : 0, b = dither ? 3 : 1;
    std::vector<int64_t> ph, ref;
    for (int k = 0; k < 50; ++k) {
      ref.push_back(1000 * (k + 1));
      ph.push_back(1000 * (k + 1) - 100);
    }
    feed_times(a, ph);
    feed_times(b, ref);
    ASSERT_EQ(calculate_tcspc_decay(0, a, b, 0, 0), 0);
    EXPECT_EQ(st_->decay_ticks, 500 / f);
    EXPECT_EQ(st_->decay_period, 50 / f);
    const std::vector<uint32_t> before = curve_of(a);
    ASSERT_GT(std::accumulate(before.begin(), before.end(), 0u), 0u);

    // a walk state the change must drop
    rec(0, a).decay_t_phot = uint64_t{1} << 40;
    rec(0, a).decay_resume = 2;
    set_sys(tpxm::SP_TAC_R, 1e-7f);
    feed(0, a, dists_of(std::vector<int64_t>{900, 1900, 2900, 3900}));
    feed(0, b, dists_of(std::vector<int64_t>{1000, 2000, 3000, 4000}));
    ASSERT_EQ(calculate_tcspc_decay(0, a, b, 0, 0), 0);
    EXPECT_EQ(st_->decay_ticks, 1000 / f);
    EXPECT_EQ(st_->decay_period, 100 / f);
    EXPECT_LT(int64_t(rec(0, a).decay_t_phot), int64_t{1} << 20);
    const std::vector<uint32_t> after = curve_of(a);
    for (size_t t = 0; t < after.size(); ++t) EXPECT_GE(after[t], before[t]) << t;
    EXPECT_GT(std::accumulate(after.begin(), after.end(), 0u),
              std::accumulate(before.begin(), before.end(), 0u));
  }
}

// A clock period of 0 counts one time unit per tick; a tick length of 0 (an infinite tick
// count) stops at 2^53 ticks, so that the walks' sums of ticks and distances stay in range.
struct TickCase {
  const char* name;
  uint32_t mt_clock;
  double time_unit;
  float offset_percent;
  uint64_t ticks, ticks2;
  uint32_t bin;  // where the photons 100 ticks before their references go (10: nowhere)
  int msc_result;
};

TEST_F(DecayCalcTest, TicksOfAModuleWithoutClockOrTimeUnitStayInRange) {
  constexpr uint64_t kMax = uint64_t{1} << 53;
  tpxm::measure_in_progress = 0;  // every call recalculates from the lists' start
  const TickCase cases[] = {
      // the offset moves each photon 50 ticks later: 50 ticks before its reference, bin 9
      {"NoClock", 0, 1e-10, 10.0f, 500, 50, 9, 0},
      {"NoClockNoOffset", 0, 1e-10, 0.0f, 500, 0, 8, 0},
      // the offset moves every photon 2^53 ticks later, past the reference events (TCSPC),
      // or the first reference event past every photon (multiscaler)
      {"NoTimeUnit", 1, 0.0, 10.0f, kMax, kMax, 10, -1},
  };
  for (const TickCase& c : cases) {
    for (const bool tcspc : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (tcspc ? " TCSPC" : " multiscaler"));
      const int a = tcspc ? 0 : 2, b = a + 1;
      st_->mt_clock = c.mt_clock;
      st_->time_unit = c.time_unit;
      st_->evt_tdc_pair = 0;
      st_->decay_range = 0.0;
      set_sys(tpxm::SP_TAC_R, 5e-8f);
      set_sys(tpxm::SP_TAC_OF, c.offset_percent);
      tpxm::block_length = 10;
      // 40 more periods for each case
      Dists ph(40, 1000), ref(40, 1000);
      if (rec(0, a).photon_cnt == 0) ph[0] = 900;
      feed(0, a, ph);
      feed(0, b, ref);
      ASSERT_EQ((tcspc ? calculate_tcspc_decay : calculate_msc_decay)(0, a, b, 0, 0),
                tcspc ? 0 : c.msc_result);
      EXPECT_EQ(st_->decay_ticks, c.ticks);
      EXPECT_EQ(st_->decay_ticks2, c.ticks2);
      EXPECT_EQ(st_->decay_period, std::max<uint64_t>(c.ticks / 10, 1));
      if (!tcspc) continue;
      const std::vector<uint32_t> curve = curve_of(a);
      if (c.bin < 10) {
        EXPECT_GT(curve[c.bin], 30u);
      } else {
        EXPECT_EQ(std::accumulate(curve.begin(), curve.end(), 0u), 0u);
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Memory-only lists, replay, fetch failures

TEST_F(DecayCalcTest, MemoryOnlyListsKeepTheRunsCurveAfterTheRun) {
  set_geometry({});
  feed_times(kPhot, {30, 50, 130});
  feed_times(kRef, {100, 200});
  ASSERT_EQ(calculate_tcspc_decay(0, kPhot, kRef, 0, 0), 0);
  const std::vector<uint32_t> before = curve_of(kPhot);
  feed_times(kPhot, {300, 310});
  feed_times(kRef, {400, 500});
  tpxm::no_diff_lists_files = 1;
  tpxm::measure_in_progress = 0;
  EXPECT_EQ(calculate_tcspc_decay(0, kPhot, kRef, 0, 0), -1);
  EXPECT_EQ(curve_of(kPhot), before);
  EXPECT_EQ(pr().decay_pos, 3u);
  // the conversion (its record shares the lists here) recalculates from the start
  tpxm::FCSconv = *st_;
  EXPECT_EQ(calculate_tcspc_decay(0, kPhot, kRef, 1, 0), 0);
  EXPECT_EQ(pr().decay_pos, 5u);
  tpxm::FCSconv = tpxm::fcs_module_state{};
}

class DecayReplay : public DecayCalcTest {
 protected:
  void open_replay(const std::vector<tpxm::func_log_rec>& recs) {
    const std::string path = dir.path() + "/func0.log";
    std::ofstream out(path, std::ios::binary);
    for (const auto& r : recs) {
      unsigned char b[tpxm::kLogRecordBytes];
      tpxm::encode_func_log_rec(r, b);
      out.write(reinterpret_cast<const char*>(b), tpxm::kLogRecordBytes);
    }
    out.close();
    tpxm::replay_log_file[0] = tpxm::OpenLargeFile(path.c_str(), 1, 0);
    ASSERT_GT(tpxm::replay_log_file[0], 0);
  }
};

TEST_F(DecayReplay, EachCalculationWaitsForItsOwnKind) {
  set_geometry({});
  std::vector<int64_t> ph{30, 50, 130}, ref{100, 200};
  pad_msc(&ph, &ref);
  for (int ch = 0; ch < 4; ch += 2) {
    feed_times(ch, ph);
    feed_times(ch + 1, ref);
  }
  tpxm::measure_in_progress = 0;  // every call recomputes
  // TCSPC on channels 0 and 1, the multiscaler on 2 and 3
  open_replay({{tpxm::kLogKindMsc, 2 | 3 << 8, 0, 0}, {tpxm::kLogKindTcspc, 0 | 1 << 8, 0, 0}});
  // the multiscaler's record is pending: TCSPC waits
  EXPECT_EQ(calculate_tcspc_decay(0, 0, 1, 0, 0), 1);
  EXPECT_EQ(pr().decay_hist, nullptr);
  EXPECT_EQ(calculate_msc_decay(0, 2, 3, 0, 0), 0);
  EXPECT_EQ(calculate_msc_decay(0, 2, 3, 0, 0), 1);
  EXPECT_EQ(calculate_tcspc_decay(0, 0, 1, 0, 0), 0);
  // the log has ended: everything runs
  EXPECT_EQ(calculate_msc_decay(0, 2, 3, 0, 0), 0);
  EXPECT_EQ(tpxm::replay_log_file[0], 0);
}

TEST_F(DecayCalcTest, TheLogGetsOneRecordPerCall) {
  set_geometry({});
  std::vector<int64_t> ph{30, 50, 130}, ref{100, 200};
  pad_msc(&ph, &ref);
  for (int ch = 0; ch < 4; ch += 2) {
    feed_times(ch, ph);
    feed_times(ch + 1, ref);
  }
  const std::string path = dir.path() + "/func0.log";
  tpxm::func_log_file[0] = tpxm::OpenLargeFile(path.c_str(), 0, 0);
  ASSERT_GT(tpxm::func_log_file[0], 0);
  tpxm::log_fifo = tpxm::kHistBitDecay;
  ASSERT_EQ(calculate_tcspc_decay(0, 0, 1, 0, 0), 0);
  ASSERT_EQ(calculate_msc_decay(0, 2, 3, 0, 0), 0);
  (void)tpxm::CloseLargeFile(tpxm::func_log_file[0]);
  tpxm::func_log_file[0] = 0;
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(bytes.size(), 32u);
  EXPECT_EQ(bytes[0], 8);
  EXPECT_EQ(bytes[4], kPhot);
  EXPECT_EQ(bytes[5], kRef);
  EXPECT_EQ(bytes[16], 7);
  EXPECT_EQ(bytes[20], 2);
  EXPECT_EQ(bytes[21], 3);
}

TEST_F(DecayCalcTest, AFailedFetchKeepsThePositionsWalked) {
  set_geometry({});
  std::vector<int64_t> ph{30, 50, 130}, ref{100, 200};
  pad_msc(&ph, &ref);
  for (Calc calc : {calculate_tcspc_decay, calculate_msc_decay}) {
    const int a = calc == calculate_tcspc_decay ? 0 : 2;
    feed_times(a, ph);
    feed_times(a + 1, ref);
    // the entries before the memory list are said to be in a spill file that does not exist
    rec(0, a).list_base = 1;
    EXPECT_EQ(calc(0, a, a + 1, 0, 0), -3);
    rec(0, a).list_base = 0;
    EXPECT_EQ(rec(0, a).decay_pos, 0u);
    rec(0, a + 1).list_base = 1;
    EXPECT_EQ(calc(0, a, a + 1, 0, 0), -3);
    rec(0, a + 1).list_base = 0;
    EXPECT_EQ(calc(0, a, a + 1, 0, 0), 0);
  }
}

// ---------------------------------------------------------------------------------------------
// The recalculation question

class DecayRecalculate : public DecayCalcTest {
 protected:
  DecayRecalculate() { plat::ui::set_responder(&ui_); }
  ~DecayRecalculate() override { plat::ui::set_responder(nullptr); }
  void add_info(uint16_t calc) {
    auto blk = std::make_unique<tpxm::meas_info_block>();
    tpxm::put_meas_info_u16(blk.get(), tpxm::mi::kCalcFlags, calc);
    tpxm::m_fcs_meas_info[0].push_back(std::move(blk));
    tpxm::no_of_fcs_info_blocks[0] = int32_t(tpxm::m_fcs_meas_info[0].size());
  }
  uint16_t info(size_t k) {
    return tpxm::get_meas_info_u16(tpxm::m_fcs_meas_info[0][k].get(), tpxm::mi::kCalcFlags);
  }
  plat::ui::ScriptedResponder ui_;
};

TEST_F(DecayRecalculate, NothingIsAskedWithoutAValidTraceOrWithMemoryOnlyLists) {
  EXPECT_EQ(tpxm::check_decay_recalculate(), 0);
  tpxm::traces[3].active = 1;  // active, not valid
  EXPECT_EQ(tpxm::check_decay_recalculate(), 0);
  tpxm::traces[3].valid = 1;
  tpxm::no_diff_lists_files = 1;
  EXPECT_EQ(tpxm::check_decay_recalculate(), 0);
  tpxm::no_diff_lists_files = 0;
  st_->no_of_used_chan = 0;
  EXPECT_EQ(tpxm::check_decay_recalculate(), 0);
  EXPECT_TRUE(ui_.shown().empty());
  EXPECT_TRUE(display_calls.log.empty());
}

TEST_F(DecayRecalculate, YesRebuildsTheTablesAndMarksTheDescriptions) {
  tpxm::traces[5].active = 1;
  tpxm::traces[5].valid = 1;
  add_info(0x0003);
  add_info(0x0001);
  ui_.answer(0);
  EXPECT_EQ(tpxm::check_decay_recalculate(), 0);
  EXPECT_EQ(info(0), 0x0003);
  EXPECT_TRUE(display_calls.log.empty());
  tpxm::mod_active[0] = 1;  // an EVT module whose decay tables the Yes rebuilds
  tpxm::evt_module = 136;
  tpxm::FCSmod[0].calc_flags = 0;
  ui_.answer(1);
  EXPECT_EQ(tpxm::check_decay_recalculate(), 1);
  ASSERT_EQ(ui_.shown().size(), 2u);
  EXPECT_EQ(ui_.shown()[1].kind, plat::ui::PopupKind::kConfirm);
  EXPECT_EQ(ui_.shown()[1].title, "");
  EXPECT_EQ(ui_.shown()[1].text, "Recalculate Decay traces?");
  EXPECT_NE(tpxm::FCSmod[0].calc_flags & uint32_t(tpxm::kKindEvtDecay), 0u) << "the decay tables rebuilt";
  EXPECT_EQ(info(0), 0x0102);
  EXPECT_EQ(info(1), 0x0100);
}

}  // namespace
}  // namespace tpxm_test
