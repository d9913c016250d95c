// The display preparation on the user-interface thread while an analysis task calculates the
// same channels: run under ThreadSanitizer, the shared accumulators, histograms, counts and use
// flags must be reached only through their locks and atomics.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/analysis/fcs_auto.h"
#include "app/analysis/fida_filda.h"
#include "app/analysis/hst_trace_data.h"
#include "tests/app/analysis/hst_trace_fixture.h"

namespace tpxm_test {
namespace {

// The suite runs in the ThreadSanitizer build with the other "...Threads" suites.
class HstTraceThreads : public HstTraceFixture {};

TEST_F(HstTraceThreads, PreparationWhileTheTaskCalculatesTheSameChannel) {
  make_slot(0, 500, 0.5f);
  tpxm::HSTpar[tpxm::kHstFida].time_par = float(40.0 / kTicksPerMs);
  const Dists d = poisson_stream(11, 60000, 30.0);
  feed(0, 1, d, 0, 2000);
  fcs_trace(0, 0, 1, 0, 1);
  tpxm::trace_2d& f = hst_trace(3, 0);
  f.active = 1;
  f.curve = 2;
  int16_t* fcs_flag = &fcs_used(0);
  int16_t* fida_flag = &tpxm::used_fida[0][1];

  std::atomic<bool> done{false};
  std::thread task([&] {
    for (size_t fed = 2000; fed < d.size(); fed += 2000) {
      feed(0, 1, d, fed, fed + 2000);
      if (tpxm::calculate_auto_fcs(&tpxm::FCSmod[0], 0, 1, 0, 0) == 0)
        std::atomic_ref<int16_t>(*fcs_flag).store(-1, std::memory_order_release);
      if (tpxm::calculate_fida(&tpxm::FCSmod[0], 0, 1, 0, 0) == 0)
        std::atomic_ref<int16_t>(*fida_flag).store(-1, std::memory_order_release);
    }
    done = true;
  });
  int rounds = 0;
  while (!done || rounds < 3) {
    tpxm::prepare_hst_trace_data(2, 0);
    tpxm::prepare_hst_trace_data(3, 0);
    ++rounds;
  }
  task.join();
  tpxm::prepare_hst_trace_data(2, 0);
  tpxm::prepare_hst_trace_data(3, 0);
  EXPECT_EQ(hst_trace(2, 0).valid, 0);  // a running result
  EXPECT_EQ(f.valid, 0);
  EXPECT_GT(hst_trace(2, 0).npoints, 0);
  EXPECT_GT(f.npoints, 0);
}

}  // namespace
}  // namespace tpxm_test
