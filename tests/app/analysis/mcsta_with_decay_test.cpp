// An MCS-TA histogram and a multiscaler decay of the same photon channel in one run: each keeps
// its own walk, so both give what each gives alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "app/analysis/calc_shared.h"
#include "app/analysis/decay_calc.h"
#include "app/analysis/mcsta_histograms.h"
#include "app/analysis/photon_state.h"
#include "app/measure/measure_state.h"
#include "app/params/system_setter.h"
#include "tests/app/analysis/decay_fixture.h"

namespace tpxm_test {
namespace {

// Sets up both calculations with the same geometry, 16 bins of width 10 from offset 7, so that
// they walk the same lists in the same way and would disturb each other if they shared a position.
class McstaWithDecay : public DecayFixture {
 protected:
  McstaWithDecay() {
    trig_ = tpxm::max_fifo_rchan;  // the MCS-TA trigger: marker 0
    st_->mcsta_ref_chan = trig_;
    st_->mcsta_points = int32_t(kBins);
    set_geometry({.rt = 150, .bt = 10, .bins = kBins, .off = 7});
    // the MCS-TA's own geometry, here the same as the decay's
    st_->mcsta_period = 10;
    st_->mcsta_ticks = 150;
    st_->mcsta_ticks2 = 7;
    st_->mcsta_width = st_->decay_width;
  }
  ~McstaWithDecay() override {
    tpxm::mcsta_reset();
    tpxm::measure_in_progress = 0;
  }

  // Adds up random gaps, so the times never decrease, which the binary search in the test relies
  // on. A lower bound of 0 allows several events at one time.
  static std::vector<int64_t> times(std::mt19937_64* rng, size_t n, int64_t lo, int64_t hi) {
    std::uniform_int_distribution<int64_t> gap(lo, hi);
    std::vector<int64_t> t;
    int64_t acc = 0;
    for (size_t k = 0; k < n; ++k) t.push_back(acc += gap(*rng));
    return t;
  }
  // Without a histogram the result is empty, which the size check in the test turns into a
  // failure.
  std::vector<uint32_t> hist(int ch) {
    const uint32_t* h = tpxm::mcsta_histogram(&rec(0, ch));
    return h != nullptr ? std::vector<uint32_t>(h, h + kBins) : std::vector<uint32_t>{};
  }

  static constexpr uint64_t kBins = 16;
  int trig_ = 0;
};

TEST_F(McstaWithDecay, BothOnOneChannelEqualEachAlone) {
  struct Case {
    const char* name;
    // With 37 entries the walks must stop and resume many times; 2500000 exceeds the length of
    // each list, so no portion boundary falls inside them.
    uint32_t limit;  // entries per portion
    uint64_t seed;
  };
  const Case kCases[] = {{"small_portions", 37, 1}, {"one_portion", 2500000, 2}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // the channels as a run starts them
    tpxm::mcsta_reset();
    for (int ch : {kPhot, kRef, 2, 3, trig_}) {
      // The buffers are freed first because zeroing the record would lose their pointers. Zero is
      // not the unset value of low_water, so that is put back explicitly.
      tpxm::free_chan_buffers(st_, &rec(0, ch));
      rec(0, ch) = {};
      rec(0, ch).low_water = tpxm::kLowWaterUnset;
    }
    std::fill(disp_.begin(), disp_.end(), 0u);
    tpxm::calc_block_limit = c.limit;

    std::mt19937_64 rng(c.seed);
    const std::vector<int64_t> ph = times(&rng, 5000, 0, 40);
    const std::vector<int64_t> ref = times(&rng, 800, 1, 300);
    const std::vector<int64_t> tr = times(&rng, 900, 1, 250);
    const Dists dp = dists_of(ph), dr = dists_of(ref), dt = dists_of(tr);

    // channel 0 carries both calculations; channel 2 the MCS-TA alone, channel 3 the decay alone
    // (both against the same reference lists)
    tpxm::measure_in_progress = 1;
    std::uniform_int_distribution<int64_t> step(100, 5000);
    size_t fp = 0, fr = 0, ft = 0;
    for (int64_t until = 0; fp < ph.size() || fr < ref.size() || ft < tr.size();) {
      // One time limit cuts all three lists, so the photons never run ahead of the reference or
      // the trigger by more than a step.
      until += step(rng);
      auto upto = [until](const std::vector<int64_t>& t) {
        return size_t(std::upper_bound(t.begin(), t.end(), until) - t.begin());
      };
      const size_t np = upto(ph), nr = upto(ref), nt = upto(tr);
      for (int ch : {kPhot, 2, 3}) feed(0, ch, dp, fp, np);
      feed(0, kRef, dr, fr, nr);
      feed(0, trig_, dt, ft, nt);
      fp = np;
      fr = nr;
      ft = nt;
      // Both calculations run on channel 0 in turn after each piece of data. A piece may be too
      // short to finish anything, so -1 is as good as 0 here.
      for (const int r : {tpxm::calculate_mcsta(st_, 0, 0, 0, 0),
                          tpxm::calculate_msc_decay(0, 0, 1, 0, 0),
                          tpxm::calculate_mcsta(st_, 0, 2, 0, 0),
                          tpxm::calculate_msc_decay(0, 3, 1, 0, 0)})
        ASSERT_TRUE(r == 0 || r == -1) << r;
    }
    const std::vector<uint32_t> alone_hist = hist(2), alone_curve = curve_of(3);
    ASSERT_EQ(alone_hist.size(), kBins);
    // Two empty results would also be equal; these sums make sure there is something to compare.
    EXPECT_GT(std::accumulate(alone_hist.begin(), alone_hist.end(), 0u), 1000u);
    EXPECT_GT(std::accumulate(alone_curve.begin(), alone_curve.end(), 0u), 1000u);
    EXPECT_EQ(hist(kPhot), alone_hist);
    EXPECT_EQ(curve_of(kPhot), alone_curve);
    // Equal read positions show that neither walk moved the other, even where the counts would not
    // reveal it.
    EXPECT_EQ(rec(0, kPhot).decay_pos, rec(0, 3).decay_pos);
    EXPECT_EQ(rec(0, kPhot).mcsta_read, rec(0, 2).mcsta_read);
  }
}

}  // namespace
}  // namespace tpxm_test
