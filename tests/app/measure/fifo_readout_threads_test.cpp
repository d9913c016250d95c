// The read-out beside the analysis tasks on the real pool: every record read reaches the
// analysis once and whole, and the cross-correlation waits for a
// task that ends on another thread.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>

#include "app/analysis/analysis_run_flags.h"
#include "app/analysis/channel_lists.h"
#include "tests/app/measure/fcs_curve.h"
#include "tests/app/measure/readout_fixture.h"
#include "tests/tpxlib/photon_encoder.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

class FifoReadoutThreads : public ReadoutTest {
 protected:
  // An armed module 0 whose FIFO holds `events` as 32-bit records, an analysis beyond decay
  // curves (the pool tasks run) lagging behind the read-out, one photon buffer for the whole
  // run; the read-out runs until the FIFO is empty, then the stop reads, saves and analyses
  // the rest. A task takes `portion` (max_ph_read) at most. The records put into the FIFO.
  uint32_t read_beside_the_tasks(const std::vector<photon_test::Event>& events,
                                 uint32_t portion = 20) {
    HSTpar[kHstFcs].enable = 2;
    analysis_records();
    tpx_state = 0x80;
    readout_modules.state[0] = mod_state[0] = 0x80;
    const std::string bytes = photon_test::encode32(events, false, false);
    const auto records = static_cast<uint32_t>(bytes.size() / 4);
    for (size_t b = 0; b < bytes.size(); b += 2)
      readout_modules.fifo[0].words.push_back(
          static_cast<uint16_t>(uint8_t(bytes[b]) | uint8_t(bytes[b + 1]) << 8));
    max_ph_read = portion;
    phot_buf_size = 2 * 2 * records;
    give_buffer(0, 2 * records);
    int calls = 0;
    while (readout_modules.fifo[0].pos < readout_modules.fifo[0].words.size() && calls < 200000) {
      EXPECT_EQ(call(), 0);
      ++calls;
    }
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
    return records;
  }
};

TEST_F(FifoReadoutThreads, EveryRecordReadIsAnalysedOnceBesideTheReads) {
  // 5000 photons on four channels, with the overflow records of their macro times
  std::mt19937 rng(20261219);
  std::vector<photon_test::Event> events = photon_test::random_events(rng, 5000, 12, 4095, 3, true, false);
  uint32_t want[4] = {};
  uint64_t last = 0;
  for (photon_test::Event& e : events) {
    e.invalid = e.gap = false;
    e.macro = last = std::max(e.macro, last + 1);  // two photons at one time count once
    ++want[e.routing];
  }
  const uint32_t records = read_beside_the_tasks(events);
  EXPECT_EQ(FCSmod[0].rec_read.load(), records);
  EXPECT_EQ(FCSmod[0].rec_analysed.load(), records);
  for (int c = 0; c < 4; ++c)
    EXPECT_EQ(photon_count(&FCSmod[0].chan[c]), want[c]) << "channel " << c << ": a record analysed twice or lost";
}

// The analysis tasks flag the FIFO overflows they decode while the read-out takes the flags
// over at the end of each call: the overflow reaches the run's flags.
TEST_F(FifoReadoutThreads, OverflowsTheTasksDecodeReachTheReadOutsFlags) {
  std::mt19937 rng(20261220);
  std::vector<photon_test::Event> events = photon_test::random_events(rng, 3000, 12, 4095, 3, true, false);
  uint64_t last = 0;
  for (size_t k = 0; k < events.size(); ++k) {
    photon_test::Event& e = events[k];
    e.invalid = false;
    e.gap = k % 50 == 25;  // now and then the module's FIFO overflowed before the photon
    e.macro = last = std::max(e.macro, last + 1);
  }
  // portions long enough that a task is still decoding when the read-out ends its call
  const uint32_t records = read_beside_the_tasks(events, 2000);
  EXPECT_EQ(FCSmod[0].rec_analysed.load(), records);
  EXPECT_EQ(FCSmod[0].gap_cnt.load(), 60);
  EXPECT_EQ(fifo_overflow[0], 1);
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
