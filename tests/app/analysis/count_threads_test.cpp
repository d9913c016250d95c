// The display copies FIDA histograms and MCS traces under the result lock while the slot's task
// appends photons and calculates: every copy is a consistent state of the walk.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "app/analysis/calc_shared.h"
#include "app/analysis/fida_filda.h"
#include "app/analysis/mcs_trace.h"
#include "tests/app/analysis/count_fixture.h"

namespace tpxm_test {
namespace {

class CountThreads : public CountFixture {};

TEST_F(CountThreads, TheDisplayCopiesWhileTheTaskCalculates) {
  constexpr int kSlot = 3;
  count_slot(kSlot);
  // In ticks, since 20000 make a millisecond: 50 is 0.0025 ms for a FIDA interval and 20 is 0.001
  // ms for an MCS bin.
  tpxm::HSTpar[tpxm::kHstFida].time_par = ms_of(50, true);
  tpxm::HSTpar[tpxm::kHstMcs].time_par = ms_of(20, true);
  const Dists d = poisson_stream(77, 60000, 5.0);
  tpxm::chan_list_rec& r = rec(kSlot, 0);
  std::atomic<bool> done{false};
  std::thread task([&] {
    for (size_t fed = 0; fed < d.size();) {
      const size_t next = std::min(d.size(), fed + 1500);
      feed(kSlot, 0, d, fed, next);
      fed = next;
      (void)tpxm::calculate_fida(&tpxm::FCSmod[kSlot], kSlot, 0, 0, 0);
      (void)tpxm::calculate_mt(&tpxm::FCSmod[kSlot], kSlot, 0, 0, 0);
    }
    done = true;
  });
  size_t copies = 0;
  // At least one copy is checked even when the task finishes first.
  while (!done || copies == 0) {
    std::lock_guard<std::mutex> hold(tpxm::fcs_result_lock);
    // Both arrays are null until calculated; continue also releases the lock.
    if (r.fida_hist == nullptr || r.mcs_trace == nullptr) continue;
    double photons = 0.0;
    // Entry k counts closed intervals holding k photons: intervals of 2, 0 and 2 photons give 0*1
    // + 2*2 = 4. The open interval's photons are in fida_cnt.
    for (uint32_t k = 0; k < r.fida_used; ++k) photons += double(k) * r.fida_hist[k];
    // Starts from the photons of the unfinished bin, which the trace lacks.
    uint64_t binned = r.mcs_bin_cnt;
    for (uint32_t b = 0; b < r.mcs_bins; ++b) binned += r.mcs_trace[b];
    ASSERT_EQ(photons + r.fida_cnt, double(r.fida_pos));
    ASSERT_EQ(binned, r.mcs_pos);
    ++copies;
  }
  task.join();
  // After the join no lock is needed, and both walks must have consumed the whole stream.
  EXPECT_EQ(r.fida_pos, d.size());
  EXPECT_EQ(r.mcs_pos, d.size());
}

}  // namespace
}  // namespace tpxm_test
