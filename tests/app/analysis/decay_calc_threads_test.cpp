// The decay curves while the analysis task writes them and the display reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <thread>
#include <vector>

#include "app/analysis/decay_calc.h"
#include "tests/app/analysis/decay_fixture.h"

namespace tpxm_test {
namespace {

class DecayCalcThreads : public DecayFixture {};

TEST_F(DecayCalcThreads, TheDisplayReadsTheCurveWhileTheTaskCountsIntoIt) {
  const DecayGeometry g{.rt = 150, .bt = 10, .bins = 16};
  set_geometry(g);
  const Dists dp = poisson_stream(5, 60000, 80.0);
  const Dists dr(34000, 150);
  const std::vector<int64_t> tp = abs_times(dp, dp.size(), 0), tr = abs_times(dr, dr.size(), 0);
  const std::vector<uint32_t> want = brute_tcspc(tp, tr, g);
  ASSERT_GT(std::accumulate(want.begin(), want.end(), 0u), 1000u);

  std::atomic<bool> done{false};
  int last_result = 0;
  // the slot's task: appends both lists in steps, as far in time as the photons, and
  // calculates after each step
  std::thread task([&] {
    constexpr size_t kStep = 1000;
    size_t fr = 0;
    for (size_t k = 0; k < dp.size(); k += kStep) {
      const size_t to = std::min(dp.size(), k + kStep);
      feed(0, kPhot, dp, k, to);
      const size_t nr = to == dp.size()
                            ? dr.size()
                            : size_t(std::upper_bound(tr.begin(), tr.end(), tp[to - 1]) -
                                     tr.begin());
      feed(0, kRef, dr, fr, nr);
      fr = nr;
      last_result = tpxm::calculate_tcspc_decay(0, kPhot, kRef, 0, 0);
    }
    done.store(true);
  });
  // the display: the sum of the curve only grows
  watch_curve(kPhot, g.bins, done);
  task.join();
  EXPECT_EQ(last_result, 0);
  EXPECT_EQ(curve_of(kPhot), want);
}

}  // namespace
}  // namespace tpxm_test
