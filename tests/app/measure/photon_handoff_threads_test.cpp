// The hand-off shared with the analysis tasks on the real pool: portions of random size reach
// every index's task once and in order, and the reset before a run waits for a running task.
#include <chrono>
#include <random>
#include <thread>

#include "app/analysis/histogram_init.h"
#include "tests/app/measure/photon_files_fixture.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

using PhotonHandoffThreads = HandoffTest;

TEST_F(PhotonHandoffThreads, RandomPortionsReachTheTasksWhole) {
  constexpr int kIndices = 4;
  constexpr int kCalls = 3000;
  std::mt19937 gen(20261219);
  uint64_t want_sum[kIndices] = {};
  for (int i = 0; i < kIndices; ++i) give_buffer(i, size_t{kCalls} * 64 * 2);
  for (int call = 0; call < kCalls; ++call) {
    const int idx = static_cast<int>(gen() % kIndices);
    const auto i = static_cast<size_t>(idx);
    const uint32_t n = gen() % 64;
    // the read-out: records into the buffer behind the count, counted, handed off, advanced
    uint16_t* p = phot_buf[i] + phot_buf_cnt[i];
    for (uint32_t w = 0; w < n * words_per_frame; ++w) {
      p[w] = static_cast<uint16_t>(gen());
      want_sum[idx] += p[w];
    }
    FCSmod[i].rec_read.add(n);
    const int rc = schedule_analysis(idx, static_cast<int>(n));
    ASSERT_TRUE(rc == 0 || rc == -1) << rc;
    phot_buf_cnt[i] += n * words_per_frame;
  }
  // the stop: the rest is analysed inline, part by part, once the pool tasks have ended
  tpx_state = 0;
  analyze_double.part = 100;
  for (int i = 0; i < kIndices; ++i) {
    const auto s = static_cast<size_t>(i);
    ASSERT_TRUE(plat::threads::wait_until(
        [&] {
          const int rc = schedule_analysis(i, 0);
          EXPECT_TRUE(rc == 0 || rc == -1) << rc;
          return FCSmod[s].rec_calculated.load() == FCSmod[s].rec_read.load() &&
                 FCSmod[s].analysis_pending == 0;
        },
        30.0));
    EXPECT_EQ(analyze_double.word_sum[s].load(), want_sum[i]) << i;
    EXPECT_EQ(static_cast<uint32_t>(FCSmod[s].buf_offset.load()), phot_buf_cnt[s]);
  }
  EXPECT_EQ(analyze_double.overlaps, 0);  // never two runs of one index at once
  int pool_runs = 0;
  for (const AnalyzeCall& c : analyze_double.taken()) pool_runs += c.kind >= 0 ? 1 : 0;
  EXPECT_GT(pool_runs, 10);
  EXPECT_EQ(plat::threads::pool_pending(), 0);
}

TEST_F(PhotonHandoffThreads, ResetWaitsForTheRunningTask) {
  give_buffer(1, 256);
  FCSmod[1].rec_read.add(20);
  analyze_double.hold = true;
  ASSERT_EQ(schedule_analysis(1, 20), 0);
  ASSERT_TRUE(plat::threads::wait_until([] { return analyze_double.held == 1; }, 10.0));
  std::thread release([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    analyze_double.hold = false;
  });
  reset_fifo_state();
  release.join();
  // the task ended before the counters were cleared: nothing of it is left in the new run
  EXPECT_EQ(analyze_double.held, 0);
  EXPECT_EQ(AnalyzeThreadBusy[1], 0);
  EXPECT_EQ(FCSmod[1].analysis_pending, 0);
  EXPECT_EQ(FCSmod[1].rec_analysed.load(), 0u);
  EXPECT_EQ(FCSmod[1].rec_calculated.load(), 0u);
  EXPECT_EQ(FCSmod[1].buf_offset.load(), 0);
  EXPECT_EQ(plat::threads::pool_pending(), 0);
}

TEST_F(PhotonHandoffThreads, TableInitialisationWaitsForTheRunningTaskAndHoldsTheIndex) {
  give_buffer(1, 256);
  FCSmod[1].rec_read.add(20);
  analyze_double.hold = true;
  ASSERT_EQ(schedule_analysis(1, 20), 0);
  ASSERT_TRUE(plat::threads::wait_until([] { return analyze_double.held == 1; }, 10.0));
  std::atomic<bool> returned{false};
  std::atomic<int> hold_seen{-1};
  std::atomic<bool> returned_early{true};
  std::thread release([&] {
    ASSERT_TRUE(plat::threads::wait_until([] { return analysis_hold[1] != 0; }, 10.0));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    hold_seen = analysis_hold[1].load();
    returned_early = returned.load();
    analyze_double.hold = false;
  });
  init_fcs_tables(1, 500, 255);
  returned = true;
  release.join();
  EXPECT_EQ(hold_seen, 1) << "no run of the index may start while its buffers are renewed";
  EXPECT_FALSE(returned_early);
  EXPECT_EQ(AnalyzeThreadBusy[1], 0) << "the task had ended";
  EXPECT_EQ(analysis_hold[1], 0) << "the hold is lifted on return";
  // the run's counters were reset after the task's last write
  EXPECT_EQ(FCSmod[1].rec_analysed.load(), 0u);
  EXPECT_EQ(FCSmod[1].rec_read.load(), 0u);
  // the next portion is scheduled again
  FCSmod[1].rec_read.add(4);
  EXPECT_EQ(schedule_analysis(1, 4), 0);
  EXPECT_GT(FCSmod[1].analysis_pending, 0);
  ASSERT_EQ(plat::threads::pool_wait(FCSmod[1].analysis_pending, 10.0, plat::threads::kWaitPlain),
            plat::threads::kOk);
}

}  // namespace
}  // namespace tpxm_test
