// The read-out beside the analysis tasks on the real pool: every record read reaches the
// analysis once and whole, and the cross-correlation waits for a
// task that ends on another thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "app/analysis/analysis_run_flags.h"
#include "tests/app/measure/fcs_curve.h"
#include "tests/app/measure/readout_fixture.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

class FifoReadoutThreads : public ReadoutTest {};

TEST_F(FifoReadoutThreads, EveryRecordReadIsAnalysedOnceBesideTheReads) {
  HSTpar[kHstFcs].enable = 2;  // an analysis beyond decay curves: the pool tasks run
  tpx_state = 0x80;
  readout_modules.state[0] = mod_state[0] = 0x80;
  constexpr uint32_t kRecords = 5000;
  readout_modules.fifo[0].words = numbered_records(kRecords);
  uint64_t want = 0;
  for (const uint16_t w : readout_modules.fifo[0].words) want += w;
  analyze_double.part = 7;  // the tasks lag behind the read-out
  max_ph_read = 20;
  // one buffer for the whole run: the tasks' double follows buf_offset, not a reused buffer
  phot_buf_size = 2 * 2 * kRecords;
  give_buffer(0, 2 * kRecords);

  int calls = 0;
  while (readout_modules.fifo[0].pos < readout_modules.fifo[0].words.size() && calls < 200000) {
    ASSERT_EQ(call(), 0);
    ++calls;
  }
  // the stop: the rest is read, saved and analysed
  tpx_state = 0;
  fifo_stopped = 1;
  fifo_stop_action = 2;
  int16_t r = 0;
  for (int n = 0; n < 200000 && r == 0; ++n) {
    r = call();
    AnalyzeNotFinished = TestAnalyzeState();
  }
  EXPECT_EQ(r, 1);
  plat::threads::pool_reset();
  EXPECT_EQ(FCSmod[0].rec_read.load(), kRecords);
  EXPECT_EQ(FCSmod[0].rec_analysed.load(), kRecords);
  EXPECT_EQ(analyze_double.word_sum[0].load(), want) << "a record analysed twice or overwritten";
  EXPECT_EQ(analyze_double.overlaps.load(), 0);
}

TEST_F(FifoReadoutThreads, CrossCorrelationWaitsForATaskEndingOnItsThread) {
  static std::atomic<int> calls{0};
  calls = 0;
  static constexpr CrossCalcCalls kCount{
      [](int, int, int, int, int) { return ++calls, 0; },
      [](int, int, int, int, int) { return ++calls, 0; }};
  set_cross_calc_calls(&kCount);
  mod_active[1] = 1;
  no_of_active_tpx = 2;
  max_fifo_rchan = 2;
  ASSERT_EQ(allocate_photon_state(), 0);
  HSTpar[kHstFcs].enable = 2;
  tpx_state = 0x80;
  FCSmod[0].no_of_used_chan = 1;
  FCSmod[0].used_chan[0] = 0;
  FCSmod[1].no_of_used_chan = 1;
  FCSmod[1].used_chan[0] = 1;
  FCSmod[0].chan[0].photon_cnt = 600;
  FCSmod[1].chan[1].photon_cnt = 600;
  FCSmod[0].last_phot_time = FCSmod[1].last_phot_time = 10.0;
  set_fcs_curve(0, 0, 1, 1, 2);

  AnalyzeThreadBusy[1] = 2;
  std::thread task([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    AnalyzeThreadBusy[1] = 0;
  });
  cross_correlate_modules();
  task.join();
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(CrossFCSBusy[0], 0);
  EXPECT_EQ(CrossFCSBusy[1], 0);
}

}  // namespace
}  // namespace tpxm_test
