// The hand-off shared with the analysis tasks on the real pool: portions of random size reach
// every index's task once and in order, and the reset before a run waits for a running task.
#include <chrono>
#include <random>
#include <thread>

#include "app/analysis/channel_lists.h"
#include "app/analysis/histogram_init.h"
#include "app/analysis/portion_sizing.h"
#include "platform/threads/threads_fault.h"
#include "tests/app/measure/photon_files_fixture.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

class PhotonHandoffThreads : public HandoffTest {
 protected:
  void start_case() override {
    HandoffTest::start_case();
    phot_buf_size = 2 * 256;  // the photon buffers the tests give: 256 words
    mod_active = {1, 1, 1, 1};
    HSTpar[kHstFcs].enable = 2;  // the calculators take what the tasks decode
    analysis_records();
  }
  plat::threads_test::PoolGate gate_;  // counts the pool tasks, holds them while closed
};

// A photon record of the 32-bit format (12-bit macro field, routing in bits 12-15) of channel r
// at macro time t; the record where the macro field wraps carries the overflow bit.
uint32_t photon32(uint32_t t, uint32_t r) {
  const uint32_t m = t & 0xFFF;
  return m | (r & 0xF) << 12 | 1000u << 16 | (m == 0 && t != 0 ? 1u << 30 : 0u);
}

TEST_F(PhotonHandoffThreads, RandomPortionsReachTheTasksWhole) {
  constexpr int kIndices = 4;
  constexpr int kCalls = 3000;
  std::mt19937 gen(20261219);
  uint32_t want[kIndices][4] = {};  // photons per index and channel
  phot_buf_size = kCalls * 64 * 2 * 2;
  max_ph_read = 400;  // a pool run takes at most 100 records: the rest waits for the next
  for (int i = 0; i < kIndices; ++i) give_buffer(i, size_t{kCalls} * 64 * 2);
  for (int call = 0; call < kCalls; ++call) {
    const int idx = static_cast<int>(gen() % kIndices);
    const auto i = static_cast<size_t>(idx);
    const uint32_t n = gen() % 64;
    // the read-out: records into the buffer behind the count, counted, handed off, advanced
    uint16_t* p = phot_buf[i] + phot_buf_cnt[i];
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t chan = gen() % 4;
      const uint32_t w = photon32(static_cast<uint32_t>(phot_buf_cnt[i] / 2 + k + 1), chan);
      p[2 * k] = static_cast<uint16_t>(w);
      p[2 * k + 1] = static_cast<uint16_t>(w >> 16);
      ++want[idx][chan];
    }
    FCSmod[i].rec_read.add(n);
    const int rc = schedule_analysis(idx, static_cast<int>(n));
    ASSERT_TRUE(rc == 0 || rc == -1) << rc;
    phot_buf_cnt[i] += n * words_per_frame;
  }
  // the stop: the rest is analysed inline once the pool tasks have ended
  tpx_state = 0;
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
    // every record decoded once, in its channel
    for (int c = 0; c < 4; ++c) EXPECT_EQ(photon_count(&FCSmod[s].chan[c]), want[i][c]) << i << " " << c;
    EXPECT_EQ(static_cast<uint32_t>(FCSmod[s].buf_offset.load()), phot_buf_cnt[s]);
  }
  EXPECT_GE(gate_.started(), kIndices);
  EXPECT_EQ(plat::threads::pool_pending(), 0);
}

TEST_F(PhotonHandoffThreads, ResetWaitsForTheRunningTask) {
  give_buffer(1, 256);
  FCSmod[1].rec_read.add(20);
  gate_.close();
  ASSERT_EQ(schedule_analysis(1, 20), 0);
  ASSERT_TRUE(plat::threads::wait_until([&] { return gate_.waiting() == 1; }, 10.0));
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    gate_.open();
  });
  reset_fifo_state();
  release.join();
  // the task ended before the counters were cleared: nothing of it is left in the new run
  EXPECT_EQ(gate_.waiting(), 0);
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
  gate_.close();
  ASSERT_EQ(schedule_analysis(1, 20), 0);
  ASSERT_TRUE(plat::threads::wait_until([&] { return gate_.waiting() == 1; }, 10.0));
  std::atomic<bool> returned{false};
  std::atomic<int> hold_seen{-1};
  std::atomic<bool> returned_early{true};
  std::thread release([&] {
    ASSERT_TRUE(plat::threads::wait_until([] { return analysis_hold[1] != 0; }, 10.0));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    hold_seen = analysis_hold[1].load();
    returned_early = returned.load();
    gate_.open();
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
