// Measurement runs in simulation and on virtual modules: start, state polling on the fake
// clock, pause and restart, the end on the collection time, stops, the sequencer and the
// checks of the result pointers.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/tpxlib/hw_fixture.h"
#include "tests/tpxlib/lib_fixture.h"
#include "tests/tpxlib/sim_run_fixture.h"
#include "tpxlib/fill_completion.h"
#include "tpxlib/hardware_control.h"
#include "tpxlib/run_control.h"
#include "tpxlib/run_status.h"
#include "tpxlib/tpx_errors.h"

namespace {

constexpr int16_t kCollectionOver = 0x0004;
constexpr int16_t kArmed = 0x0080;
constexpr int16_t kFifoEmpty = 0x0800;
// 0x8000 does not fit an int16_t, so the constant is negative. Both operands of poll(0) &
// kFillPending are sign-extended before the AND, so a set bit gives kFillPending again and not
// 0x8000; compare with the constant, not with the hex literal.
constexpr int16_t kFillPending = static_cast<int16_t>(0x8000);

// A poll does more than read: it ends a run whose time is over and completes a pending fill, so
// running and the fill flag have to be checked after it. The EXPECT does not abort, so a failed
// call still returns s, which starts at 0.
int16_t poll(int16_t mod_no) {
  int16_t s = 0;
  EXPECT_EQ(TPX_test_state(mod_no, &s), 0);
  return s;
}

float time_from_start(int16_t mod_no) {
  float t = -1;
  EXPECT_EQ(TPX_get_time_from_start(mod_no, &t), 0);
  return t;
}

// ---- simulation ----

using SimRun = tpx_test::SimTpx184;

// The collection time is 2 s. The polls come 0.5, 1.9 and 2.1 s into the run, so the first two
// find it armed and the third ends it. Pause and restart fall on one clock reading and therefore
// cost no time.
TEST_F(SimRun, HistogramRunEndsOnTimeAcrossPauseAndRestart) {
  ASSERT_EQ(TPX_start_measurement(0), 0);
  clock_.advance(0.5);
  EXPECT_EQ(poll(0), kArmed);
  EXPECT_FLOAT_EQ(time_from_start(0), 0.5f);
  EXPECT_EQ(TPX_pause_measurement(0), 0);   // nothing to halt in simulation
  EXPECT_EQ(TPX_restart_measurement(0), 0);
  clock_.advance(1.4);
  EXPECT_EQ(poll(0), kArmed);
  clock_.advance(0.2);
  EXPECT_EQ(poll(0), kCollectionOver);
  EXPECT_EQ(priv().running, 0);
  // the run's times stop at its end
  clock_.advance(5.0);
  // The end is dated by the poll that noticed it, so the run lasted 2.1 s and not the programmed 2
  // s; the 5 s that follow add nothing.
  EXPECT_FLOAT_EQ(time_from_start(0), 2.1f);
  float t = -1;
  ASSERT_EQ(TPX_get_break_time(0, &t), 0);
  EXPECT_FLOAT_EQ(t, 2.1f);
  // a simulated histogram run has no collection timer: the time is left as it was
  ASSERT_EQ(TPX_get_actual_coltime(0, &t), 0);
  // t still holds the break time read above, so finding 2.1 again shows that the call returned 0
  // without writing a result.
  EXPECT_FLOAT_EQ(t, 2.1f);
  EXPECT_EQ(poll(0), kCollectionOver);  // the last state word stays
  EXPECT_EQ(TPX_stop_measurement(0), 0);
}

TEST_F(SimRun, StopEndsTheRunAndMarksIt) {
  ASSERT_EQ(TPX_start_measurement(0), 0);
  clock_.advance(1.0);
  ASSERT_EQ(TPX_stop_measurement(0), 0);
  EXPECT_EQ(priv().running, 0);
  // A stop leaves 1 here; a run that reaches its collection time leaves 2, as the first
  // virtual-module run below shows.
  EXPECT_EQ(priv().timer_state_b, 1);
  EXPECT_EQ(poll(0), 0x0010);
  // a new start discards what the last run left
  ASSERT_EQ(TPX_start_measurement(0), 0);
  EXPECT_EQ(poll(0), kArmed);
}

TEST_F(SimRun, FifoRunFillsTheSimulatedFifoAndEndsOnTime) {
  priv().fifo_type = 1;
  ASSERT_EQ(TPX_start_measurement(0), 0);
  EXPECT_EQ(priv().sim_photon_limit, 30000);  // 20000 x 2 s, held to the capacity
  EXPECT_EQ(poll(0), kArmed | kFifoEmpty);
  float usage = -1;
  ASSERT_EQ(TPX_get_fifo_usage(0, &usage), 0);
  EXPECT_EQ(usage, 0.0f);
  EXPECT_EQ(TPX_pause_measurement(0), tpx::kErrNotAvailable);
  EXPECT_EQ(TPX_restart_measurement(0), tpx::kErrNotAvailable);
  clock_.advance(1.0);
  const int16_t s = poll(0);
  EXPECT_EQ(s & kArmed, kArmed);
  ASSERT_EQ(TPX_get_fifo_usage(0, &usage), 0);
  EXPECT_GE(usage, 0.0f);
  EXPECT_LE(usage, 1.0f);
  clock_.advance(1.0);
  // Exactly 2 s have passed, so reaching the collection time already counts as over. The mask
  // leaves out the FIFO-empty bit, whose value at the end is not fixed here.
  EXPECT_EQ(poll(0) & (kArmed | kCollectionOver), kCollectionOver);
  EXPECT_EQ(priv().running, 0);
  EXPECT_FLOAT_EQ(time_from_start(0), 2.0f);
}

TEST_F(SimRun, SimulatedPhotonLimitOfZeroIsGuarded) {
  priv().fifo_type = 1;
  ASSERT_EQ(TPX_start_measurement(0), 0);
  // Written after the start, which computes the limit itself and would overwrite an earlier 0. One
  // second into the run the usage must then be exactly 0; a NaN would fail the equality.
  priv().sim_photon_limit = 0;
  clock_.advance(1.0);
  EXPECT_EQ(poll(0), kArmed | kFifoEmpty);
  float usage = -1;
  ASSERT_EQ(TPX_get_fifo_usage(0, &usage), 0);
  EXPECT_EQ(usage, 0.0f);
}

TEST_F(SimRun, ShortCollectionTimesKeepTheFloorOfTheFifoCapacity) {
  priv().fifo_type = 1;
  ASSERT_EQ(TPX_set_parameter(0, tpx::kParCollectTime, 0.0001f), 0);
  ASSERT_EQ(TPX_start_measurement(0), 0);
  // The product used above would give 20000 x 0.0001 s = 2 photons; the limit stops at 20 instead.
  EXPECT_EQ(priv().sim_photon_limit, 20);
}

TEST_F(SimRun, SequencerEnableAndState) {
  int16_t st = -1;
  ASSERT_EQ(TPX_get_sequencer_state(0, &st), 0);
  EXPECT_EQ(st, 0);
  // Enable values are held to 0..2: 7 becomes 2 and -3 becomes 0. The state does not tell 1 from
  // 2; without a run it is 1 for both.
  const struct {
    int16_t enable;
    int16_t want_enabled;
    int16_t want_state;
  } kCases[] = {{1, 1, 1}, {0, 0, 0}, {7, 2, 1}, {-3, 0, 0}, {2, 2, 1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.enable);
    ASSERT_EQ(TPX_enable_sequencer(-1, c.enable), 0);
    EXPECT_EQ(priv().seq_enabled, c.want_enabled);
    ASSERT_EQ(TPX_get_sequencer_state(0, &st), 0);
    EXPECT_EQ(st, c.want_state);
  }
  // with the sequencer on, a run cannot be paused
  ASSERT_EQ(TPX_start_measurement(0), 0);
  EXPECT_EQ(TPX_pause_measurement(0), tpx::kErrBusy);
  EXPECT_EQ(TPX_restart_measurement(0), tpx::kErrBusy);
  // and the FIFO modes have none
  priv().fifo_type = 1;
  EXPECT_EQ(TPX_get_sequencer_state(0, &st), -23);
}

TEST_F(SimRun, ModuleChecksComeFirstAndAreKept) {
  const std::function<int16_t(int16_t)> kCalls[] = {
      [](int16_t m) { return TPX_start_measurement(m); },
      [](int16_t m) { return TPX_pause_measurement(m); },
      [](int16_t m) { return TPX_restart_measurement(m); },
      [](int16_t m) { return TPX_stop_measurement(m); },
      [](int16_t m) { return TPX_enable_sequencer(m, 1); },
      [](int16_t m) { int16_t s; return TPX_test_state(m, &s); },
      [](int16_t m) { return TPX_clear_rates(m); },
      [](int16_t m) { return TPX_clear_status_flags(m, 0xFFFF); },
      [](int16_t m) { float t; return TPX_get_time_from_start(m, &t); },
  };
  // Module 8 is outside the range of module numbers, module 3 is inside it but not active.
  // tpx_error is cleared first, and the second call has to replace the code left by the first.
  for (const auto& call : kCalls) {
    tpx::tpx_error = 0;
    EXPECT_EQ(call(8), tpx::kErrModNo);
    EXPECT_EQ(tpx::tpx_error, tpx::kErrModNo);
    EXPECT_EQ(call(3), tpx::kErrNotActive);
    EXPECT_EQ(tpx::tpx_error, tpx::kErrNotActive);
  }
}

TEST_F(SimRun, NullResultPointersGiveArgumentErrors) {
  // The pointer check has to come before the checks of type and mode. With a valid pointer a
  // TPX-184 answers some of these calls with other errors, such as kErrNotAvailable for the FIFO
  // usage outside the FIFO modes; a null pointer must give kErrArg2 all the same.
  const struct {
    const char* name;
    std::function<int16_t()> call;
  } kCases[] = {
      {"test_state", [] { return TPX_test_state(0, nullptr); }},
      {"sync_state", [] { return TPX_get_sync_state(0, nullptr); }},
      {"fifo_usage", [] { return TPX_get_fifo_usage(0, nullptr); }},
      {"scan_clk_state", [] { return TPX_get_scan_clk_state(0, nullptr); }},
      {"read_rates", [] { return TPX_read_rates(0, nullptr); }},
      {"time_from_start", [] { return TPX_get_time_from_start(0, nullptr); }},
      {"break_time", [] { return TPX_get_break_time(0, nullptr); }},
      {"actual_coltime", [] { return TPX_get_actual_coltime(0, nullptr); }},
      {"sequencer_state", [] { return TPX_get_sequencer_state(0, nullptr); }},
      {"gap_time", [] { return TPX_read_gap_time(0, nullptr); }},
      {"std_test_state", [] { return TPXstd_test_state(0, nullptr); }},
      {"std_read_rates", [] { return TPXstd_read_rates(0, nullptr); }},
      {"std_gap_time", [] { return TPXstd_read_gap_time(0, nullptr); }},
  };
  ASSERT_EQ(TPX_start_measurement(0), 0);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    tpx::tpx_error = 0;
    EXPECT_EQ(c.call(), tpx::kErrArg2);
    EXPECT_EQ(tpx::tpx_error, tpx::kErrArg2);
  }
}

// ---- virtual modules ----

class HwRun : public tpx_test::HwTest {
 protected:
  void SetUp() override {
    HwTest::SetUp();
    mod_ = add(184, 0, 1, "A1");
    attach();
    ASSERT_EQ(init_hardware(), 0);
    // init_hardware() can return 0 for a module whose self-test failed, so the module's own status
    // is checked too. A fatal failure in SetUp() keeps the test body from running on such a
    // module.
    ASSERT_EQ(tpx::get_init_status(0), 0);
  }
  tpx::TPXPriv& priv() { return *tpx::tpx_priv[0]; }
  // What the parameter layer leaves for a collection time, a repeat time and stop on time.
  void program_timers(float collect, float repeat, bool stop) {
    TPXdata& d = *tpx::tpxdata[0];
    d.collect_time = collect;
    d.repeat_time = repeat;
    d.stop_on_time = stop ? 1 : 0;
    int16_t runs = 0;
    uint16_t word = 0;
    (void)tpx::calc_time(collect, &runs, &word);
    // Both calc_time() calls write into runs and word, so the collection values are stored before
    // the second call replaces them with the repeat values.
    priv().col_word = static_cast<int16_t>(word);
    priv().timer_load_a = runs;
    tpx::set_counter(0, 29, word);
    priv().time_ref_a = tpx::calc_time(repeat, &runs, &word);
    priv().rep_word = static_cast<int16_t>(word);
    priv().timer_load_b = runs;
    tpx::set_counter(0, 30, word);
    tpx::enable_stopt(0, stop ? 1 : 0);
  }
  tpx_sim::VirtualModule mod_;
};

TEST_F(HwRun, FillStartPauseRestartAndEndOnTime) {
  program_timers(2.0f, 8.0f, true);
  // a hardware fill goes on after it was started; the state poll completes it
  mod_.regs->set_fill_time(0.3);
  tpx::start_hard_fill(0, 1);
  tpx::set_fill_not_ready(0, 1);
  // The fill takes 0.3 s of the clock. Polled at once, the bit is still pending; 0.4 s later the
  // poll finds the fill done and clears the library's own flag as well, which fill_not_ready()
  // confirms.
  EXPECT_EQ(poll(0) & kFillPending, kFillPending);
  clock_.advance(0.4);
  EXPECT_EQ(poll(0) & kFillPending, 0);
  EXPECT_EQ(tpx::fill_not_ready(0), 0);

  // initialisation arms the module too (its self-test), so count the arms of the start alone
  const int arms_before_start = mod_.regs->arms();
  ASSERT_EQ(TPX_start_measurement(0), 0);
  EXPECT_EQ(mod_.regs->arms(), arms_before_start + 1);
  EXPECT_EQ(priv().running, 1);
  clock_.advance(0.5);
  EXPECT_EQ(poll(0) & (kArmed | kCollectionOver), kArmed);
  EXPECT_NEAR(time_from_start(0), 0.5f, 0.01f);

  EXPECT_EQ(TPX_pause_measurement(0), 1);  // one collection cycle left to resume
  EXPECT_FALSE(mod_.regs->armed());
  EXPECT_EQ(priv().running, 0);
  clock_.advance(10.0);  // a pause does not count
  EXPECT_EQ(poll(0) & kArmed, 0);
  EXPECT_EQ(TPX_pause_measurement(0), 1);  // not running: the last result again

  ASSERT_EQ(TPX_restart_measurement(0), 0);
  EXPECT_TRUE(mod_.regs->armed());
  EXPECT_EQ(priv().paused, 0);
  clock_.advance(1.4);
  EXPECT_EQ(poll(0) & kArmed, kArmed);
  // 0.5 s before the pause and 1.4 s after it; counting the 10 s of the pause would give 11.9.
  EXPECT_NEAR(time_from_start(0), 1.9f, 0.01f);
  clock_.advance(0.2);
  const int16_t s = poll(0);
  EXPECT_EQ(s & (kArmed | kCollectionOver), kCollectionOver);
  EXPECT_EQ(priv().running, 0);
  EXPECT_EQ(priv().timer_state_b, 2);
  EXPECT_EQ(TPX_stop_measurement(0), 0);  // already ended
  EXPECT_EQ(TPX_restart_measurement(0), -20);  // nothing paused
}

TEST_F(HwRun, StopThatDoesNotTakeKeepsTheRun) {
  program_timers(5.0f, 20.0f, true);
  ASSERT_EQ(TPX_start_measurement(0), 0);
  // With the stop ignored, the library has to return -21 and keep running at 1. A cleared flag
  // would make the second call return 0 without stopping the module, as a stop does when nothing
  // runs.
  mod_.regs->set_ignore_stop(true);
  EXPECT_EQ(TPX_stop_measurement(0), -21);
  EXPECT_EQ(priv().running, 1);
  mod_.regs->set_ignore_stop(false);
  EXPECT_EQ(TPX_stop_measurement(0), 0);
  EXPECT_EQ(priv().running, 0);
  EXPECT_EQ(priv().timer_state_b, 1);
  EXPECT_FALSE(mod_.regs->armed());
}

TEST_F(HwRun, StartThatTheModuleRefusesGivesArmError) {
  program_timers(1.0f, 4.0f, false);
  mod_.regs->set_ignore_arm(true);
  // The count shows that the start did try to arm the module and then found that it had not taken:
  // one more arm, error -20 and no run left behind.
  const int arms_before_start = mod_.regs->arms();
  EXPECT_EQ(TPX_start_measurement(0), -20);
  EXPECT_EQ(mod_.regs->arms(), arms_before_start + 1);
  EXPECT_EQ(priv().running, 0);
  EXPECT_EQ(TPX_stop_measurement(0), 0);  // nothing runs
}

TEST_F(HwRun, LongCollectionIsCountedByTheLibrary) {
  program_timers(100.0f, 400.0f, true);
  // 100 s is more than one pass of the hardware timer, so calc_time() splits it into two; the
  // start uses up the first and leaves repeat_count at 1.
  EXPECT_EQ(priv().timer_load_a, 2);
  ASSERT_EQ(TPX_start_measurement(0), 0);
  EXPECT_EQ(priv().repeat_count, 1);  // the hardware stop on time waits for the last cycle
  EXPECT_EQ(tpx::read_reg(0, 0x08) & 0x2, 0);
  // 82 s lies behind the end of the first pass. The poll is what moves the run on to the last one:
  // it takes repeat_count to 0 and sets the stop-on-time bit 0x2, so a long run needs polling
  // while it lasts. 82 + 18.2 = 100.2 s then passes the collection time.
  clock_.advance(82.0);
  EXPECT_EQ(poll(0) & kArmed, kArmed);
  EXPECT_EQ(priv().repeat_count, 0);
  EXPECT_EQ(tpx::read_reg(0, 0x08) & 0x2, 0x2);
  clock_.advance(18.2);
  EXPECT_EQ(poll(0) & (kArmed | kCollectionOver), kCollectionOver);
  EXPECT_EQ(priv().running, 0);
}

TEST_F(HwRun, SequencerEnableAndStateInHardware) {
  int16_t st = -1;
  ASSERT_EQ(TPX_enable_sequencer(0, 1), 0);
  EXPECT_EQ(tpx::read_reg(0, 0x10) & 0x100, 0x100);
  // Enabling the sequencer sets repeat_factor to 1, disabling it to 4. The timer pairs match: 1 s
  // and 1 s in the sequencer run below, 2 s and 8 s in the histogram run above.
  EXPECT_EQ(priv().repeat_factor, 1.0f);
  ASSERT_EQ(TPX_get_sequencer_state(0, &st), 0);
  EXPECT_EQ(st, 1);
  ASSERT_EQ(TPX_enable_sequencer(0, 0), 0);
  EXPECT_EQ(tpx::read_reg(0, 0x10) & 0x300, 0);
  EXPECT_EQ(priv().repeat_factor, 4.0f);
  ASSERT_EQ(TPX_get_sequencer_state(0, &st), 0);
  EXPECT_EQ(st, 0);
}

TEST_F(HwRun, SequencerRunRearmsTheNextBankAndTimesItself) {
  program_timers(1.0f, 1.0f, true);
  ASSERT_EQ(TPX_enable_sequencer(0, 1), 0);
  ASSERT_EQ(TPX_start_measurement(0), 0);
  EXPECT_EQ(tpx::read_reg(0, 0x10) & 0x300, 0x300);  // bank switching and sequencer run
  EXPECT_EQ(priv().running, 1);
  int16_t st = 0;
  ASSERT_EQ(TPX_get_sequencer_state(0, &st), 0);
  EXPECT_EQ(st, 3);
  clock_.advance(1.5);
  EXPECT_NEAR(time_from_start(0), 1.5f, 1e-3f);
  const int arms = mod_.regs->arms();
  // A start during a sequencer run is not refused: it arms the module once more for the next bank
  // and leaves the run clock alone. That is why the time after the stop is still 1.5 s and not 0.
  ASSERT_EQ(TPX_start_measurement(0), 0);  // the running sequencer takes the next bank
  EXPECT_EQ(mod_.regs->arms(), arms + 1);
  EXPECT_EQ(priv().gap_time, 0.0f);  // no sequencer-running bit: no gap measured
  EXPECT_EQ(TPX_pause_measurement(0), tpx::kErrBusy);
  ASSERT_EQ(TPX_stop_measurement(0), 0);
  EXPECT_EQ(tpx::read_reg(0, 0x10) & 0x200, 0);
  EXPECT_EQ(priv().running, 0);
  clock_.advance(3.0);
  EXPECT_NEAR(time_from_start(0), 1.5f, 1e-3f);  // ended at the stop
  float t = 0;
  EXPECT_EQ(TPX_get_break_time(0, &t), 0);
  EXPECT_NEAR(t, 1.5f, 1e-3f);
}

TEST_F(HwRun, ScanSequencerStopIsRepeatedUntilTheModuleHasEnded) {
  program_timers(1.0f, 1.0f, true);
  ASSERT_EQ(TPX_enable_sequencer(0, 1), 0);
  tpx::tpxdata[0]->mode = 2;
  priv().timer_mode = 184;
  ASSERT_EQ(TPX_start_measurement(0), 0);
  mod_.regs->set_reg(0x0C, static_cast<uint16_t>(mod_.regs->reg(0x0C) | 0x40));  // scanning
  EXPECT_EQ(TPX_stop_measurement(0), -21);  // told to end after a short last collection
  EXPECT_EQ(priv().running, 1);
  EXPECT_TRUE(mod_.regs->armed());
  // The first stop returned -21 and kept the run. A millisecond later the poll finds the module
  // ended and clears running, so the repeated stop returns 0; a caller has to repeat the stop
  // until it does.
  clock_.advance(0.001);
  EXPECT_EQ(poll(0) & kArmed, 0);
  EXPECT_EQ(priv().running, 0);
  EXPECT_EQ(TPX_stop_measurement(0), 0);
  EXPECT_EQ(tpx::read_reg(0, 0x10) & 0x200, 0);
}

TEST_F(HwRun, FrameSynchronisedFifoStopWaitsForTheFrameEnd) {
  program_timers(1.0f, 1.0f, false);
  priv().fifo_type = 9;
  priv().scan_flag = 9;
  mod_.regs->set_scan_clocks(0);  // scan-clock inputs, none seen yet
  ASSERT_EQ(TPX_start_measurement(0), 0);
  EXPECT_EQ(priv().running, 1);
  EXPECT_EQ(poll(0) & 0x0040, 0);  // no frame yet
  mod_.regs->set_scan_clocks(0x6);  // line and frame clocks
  EXPECT_EQ(poll(0) & 0x0040, 0x0040);
  EXPECT_EQ(priv().scan_clk_seen & 0x46, 0x46);
  mod_.regs->set_reg(0x38, 0x0012);
  ASSERT_EQ(TPX_stop_measurement(0), 0);
  EXPECT_EQ(priv().running, 1);  // the run goes on to the frame end
  EXPECT_TRUE(mod_.regs->armed());
  // The first stop notes the FIFO position at that moment: register 0x38 counts in steps of 256,
  // so 0x12 becomes 18 x 256 = 4608.
  EXPECT_EQ(priv().fifo_stop_pos, 0x12u * 256);
  EXPECT_EQ(poll(0) & kArmed, kArmed);
  // a second stop ends it
  ASSERT_EQ(TPX_stop_measurement(0), 0);
  EXPECT_EQ(priv().running, 0);
  EXPECT_FALSE(mod_.regs->armed());
}

TEST_F(HwRun, FifoUsageIsCachedForHalfASecond) {
  priv().fifo_type = 1;
  clock_.advance(1.0);
  mod_.regs->set_reg(0x38, 0x0100);
  float u = -1;
  ASSERT_EQ(TPX_get_fifo_usage(0, &u), 0);
  EXPECT_FLOAT_EQ(u, 65536.0f / priv().fifo_size);
  // The register now stands for 0x200 x 256 = 131072, but 0.4 s after the first reading the call
  // still gives the usage from 65536; at 0.6 s it reads again.
  mod_.regs->set_reg(0x38, 0x0200);
  clock_.advance(0.4);
  ASSERT_EQ(TPX_get_fifo_usage(0, &u), 0);
  EXPECT_FLOAT_EQ(u, 65536.0f / priv().fifo_size);
  clock_.advance(0.2);
  ASSERT_EQ(TPX_get_fifo_usage(0, &u), 0);
  EXPECT_FLOAT_EQ(u, 131072.0f / priv().fifo_size);
  priv().fifo_type = 0;
  EXPECT_EQ(TPX_get_fifo_usage(0, &u), tpx::kErrNotAvailable);
  // The refused call still writes its result: u goes to 0 and does not keep the last usage.
  EXPECT_EQ(u, 0.0f);
  EXPECT_EQ(TPX_get_fifo_usage(8, &u), tpx::kErrModNo);  // no second TDC on this module
}

// The reads of the module's memory window (space 3 of a TPX-184) in the access log.
std::vector<plat::pci::sim::Op> window_reads(int card) {
  std::vector<plat::pci::sim::Op> out;
  for (const auto& op : plat::pci::sim::ops(plat::pci::sim::OpKind::kSpaceRead))
    if (op.card == card && op.space == 3) out.push_back(op);
  return out;
}

TEST_F(HwRun, FifoStartReadsTheFirstMemoryWordBeforeClearingTheWritePosition) {
  program_timers(1.0f, 1.0f, false);
  priv().fifo_type = 5;
  plat::pci::sim::clear_log();
  ASSERT_EQ(TPX_start_measurement(0), 0);
  const auto& log = plat::pci::sim::log();
  const auto is_window_read = [&](const plat::pci::sim::Op& op) {
    return op.kind == plat::pci::sim::OpKind::kSpaceRead && op.card == mod_.card && op.space == 3;
  };
  const auto is_write_pos_clear = [&](const plat::pci::sim::Op& op) {
    return op.kind == plat::pci::sim::OpKind::kPortWrite && op.addr == priv().reg_base + 0x36;
  };
  const auto read = std::ranges::find_if(log, is_window_read);
  const auto clear = std::ranges::find_if(log, is_write_pos_clear);
  ASSERT_NE(read, log.end()) << "no read of the memory window";
  ASSERT_NE(clear, log.end());
  // Both iterators point into the same log, which is in the order of the accesses, so the smaller
  // one belongs to the earlier access.
  EXPECT_LT(read, clear);
  EXPECT_EQ(read->addr, 0u);
  EXPECT_EQ(read->width, 4u);
  EXPECT_EQ(window_reads(mod_.card).size(), 1u);
}

TEST_F(HwRun, FifoImageBeforeTheFirstFrameMovesTheReadPositionAndReadsTheMemoryThere) {
  program_timers(1.0f, 1.0f, false);
  priv().fifo_type = 9;
  priv().scan_flag = 9;
  mod_.regs->set_scan_clocks(0);
  ASSERT_EQ(TPX_start_measurement(0), 0);
  const uint32_t size = priv().fifo_size;
  ASSERT_GT(size, 0u);
  mod_.regs->set_reg(0x38, static_cast<uint16_t>(size / 4 * 3 / 256));  // three quarters full
  // Register 0x38 holds the write position divided by 256. For a FIFO of 4096 words, as an
  // example, it gets 12: the write position is 3072, the read position moves to 2048, and 1024
  // words, a share of 0.25, are in use.
  clock_.advance(1.0);
  plat::pci::sim::clear_log();
  float u = -1;
  ASSERT_EQ(TPX_get_fifo_usage(0, &u), 0);
  EXPECT_FLOAT_EQ(u, 0.25f);
  EXPECT_EQ(priv().fifo_read_pos, size / 2);  // a quarter of the FIFO behind the write position
  EXPECT_EQ(priv().fifo_prev_read, size / 2);
  // positions count 16-bit words: the word at the new position lies at twice it in the window
  const auto reads = window_reads(mod_.card);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].addr, uint64_t{size / 2} * 2);
  EXPECT_EQ(reads[0].width, 4u);
  for (const auto& op : plat::pci::sim::ops(plat::pci::sim::OpKind::kSpaceRead))
    EXPECT_NE(op.space, 2u) << "read at " << op.addr << " outside the memory window";
}

TEST_F(HwRun, ClearStatusFlagsClearsTheTimerLatches) {
  program_timers(0.5f, 0.5f, false);
  ASSERT_EQ(TPX_start_measurement(0), 0);
  clock_.advance(0.6);
  // Both timers have run out after 0.6 s, one shown by 0x08 and one by 0x20. The clears name one
  // bit at a time and the other has to survive: 0x28, then 0x20, then 0.
  ASSERT_EQ(poll(0) & 0x0028, 0x0028);
  ASSERT_EQ(TPX_clear_status_flags(0, 0x0008), 0);
  EXPECT_EQ(poll(0) & 0x0028, 0x0020);
  ASSERT_EQ(TPX_clear_status_flags(0, 0x0020), 0);
  EXPECT_EQ(poll(0) & 0x0028, 0);
}

TEST_F(HwRun, GapTimerReadingHasATickAtLeast) {
  // The top two bits choose the tick (50 us, 2 ms, 100 ms or 5 s) and the lower 14 bits count down
  // from 0x3FFF. 0x3FF0 gives 0x3FFF - 0x3FF0 = 15 ticks, or 750 us; 0x7FF6 gives 9 ticks of 2 ms.
  // A difference of 0 is raised to 1.
  const struct {
    uint16_t word;
    float seconds;
  } kCases[] = {
      {0x3FFF, 50e-6f},             // a full count is one tick, not nothing
      {0x3FFE, 50e-6f},
      {0x3FF0, 15 * 50e-6f},
      {0x4000 | 0x3FF6, 9 * 2e-3f},
      {0x8000, 0x3FFF * 0.1f},
      {0xC000 | 0x3FFD, 2 * 5.0f},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.word);
    mod_.regs->set_reg(0x1E, c.word);
    EXPECT_FLOAT_EQ(tpx::read_gap_timer(0), c.seconds);
    EXPECT_EQ(mod_.regs->reg(0x1C) & 0x8, 0x8);  // the gap timer is selected for read-out
  }
  float t = -1;
  EXPECT_EQ(TPX_read_gap_time(0, &t), -23);  // this type reports no gap time
}

class EvtRun : public tpx_test::HwTest {
 protected:
  void SetUp() override {
    HwTest::SetUp();
    mod_ = add(136, 0, 1, "E1", false, 0x0905);
    attach();
    ASSERT_EQ(init_hardware(), 0);
    ASSERT_EQ(tpx::get_init_status(0), 0);
  }
  tpx::TPXPriv& priv() { return *tpx::tpx_priv[0]; }
  // t counts from 0, so tdc(0) is the TDC 1 of the test comments. kParMemBank and running name the
  // TDCs by bits instead: 2 is TDC 1, 4 is TDC 2 and 6 is both.
  tpx_sim::EvtTdcBlock& tdc(int t) { return *mod_.tdc[static_cast<size_t>(t)]; }
  tpx_sim::VirtualModule mod_;
};

TEST_F(EvtRun, TdcEndsOnItsCollectionTimeAndTheRunClockStops) {
  ASSERT_EQ(TPX_set_parameter(0, tpx::kParMemBank, 2), 0);  // TDC 1 only
  ASSERT_EQ(TPX_set_parameter(0, tpx::kParStopOnTime, 1), 0);
  priv().timer_load_a = 20000;  // 2 s in 100 us units
  ASSERT_EQ(TPX_start_measurement(0), 0);
  EXPECT_EQ(priv().running, 2);
  EXPECT_EQ(tdc(0).ctrl(2) & 1, 1u);
  EXPECT_EQ(tdc(1).ctrl(2) & 1, 0u);
  EXPECT_EQ(tdc(0).ctrl(7), 20000u);  // the collection time went to the TDC
  clock_.advance(1.0);
  EXPECT_EQ(poll(0) & (kArmed | 0x000C), kArmed);
  // The test raises the TDC's bit itself. The poll at 2 s has to see it, stop the TDC and date the
  // end, which is why the time stays at 2.0 after 3 s more.
  tdc(0).set_ctrl(1, tdc(0).ctrl(1) | 0x100);  // the TDC reports its collection time over
  clock_.advance(1.0);
  EXPECT_EQ(poll(0) & (kArmed | 0x000C), 0x000C);
  EXPECT_EQ(tdc(0).ctrl(2) & 1, 0u);  // the library stopped the TDC
  EXPECT_EQ(priv().running, 0);
  clock_.advance(3.0);
  EXPECT_FLOAT_EQ(time_from_start(0), 2.0f);
  EXPECT_EQ(TPX_stop_measurement(0), 0);
  EXPECT_EQ(TPX_clear_status_flags(0, 0x8), tpx::kErrNotAvailable);
}

TEST_F(EvtRun, PendingFillEndsWhenNoEnabledTdcIsBusy) {
  ASSERT_EQ(TPX_set_parameter(0, tpx::kParMemBank, 6), 0);
  tdc(0).set_ctrl(9, 0x180);
  tdc(1).set_ctrl(9, 0x180);
  tdc(1).set_ctrl(1, 0x20000);  // TDC 2 still filling
  tpx::set_fill_not_ready(0, 1);
  // With one TDC idle and one busy the fill as a whole stays pending, while the idle one is
  // already released; the flag falls at the poll that finds neither busy.
  EXPECT_EQ(poll(0) & kFillPending, kFillPending);
  EXPECT_EQ(tdc(0).ctrl(9) & 0x180, 0u);   // the idle TDC's fill bits are cleared
  EXPECT_EQ(tdc(1).ctrl(9) & 0x180, 0x180u);
  tdc(1).set_ctrl(1, 0);
  EXPECT_EQ(poll(0) & kFillPending, 0);
  EXPECT_EQ(tpx::fill_not_ready(0), 0);
  EXPECT_EQ(tdc(1).ctrl(9) & 0x180, 0u);
}

TEST_F(EvtRun, StopOfBothTdcs) {
  ASSERT_EQ(TPX_set_parameter(0, tpx::kParMemBank, 6), 0);
  ASSERT_EQ(TPX_start_measurement(0), 0);
  EXPECT_EQ(priv().running, 6);
  EXPECT_EQ(poll(0) & 0x4080, 0x4080);
  ASSERT_EQ(TPX_stop_measurement(0), 0);
  EXPECT_EQ(priv().running, 0);
  EXPECT_EQ(priv().timer_state_b, 1);
  EXPECT_EQ(tdc(0).ctrl(2) & 1, 0u);
  EXPECT_EQ(tdc(1).ctrl(2) & 1, 0u);
  EXPECT_EQ(TPX_pause_measurement(0), tpx::kErrNotAvailable);  // not the histogram variant
}

class HwPair : public tpx_test::HwTest {};

TEST_F(HwPair, SequencerForAllStopsAtTheModuleWithoutOne) {
  add(184, 0, 1, "A1");
  add(136, 0, 2, "A2", false, 0x0905);
  attach();
  ASSERT_EQ(init_hardware(), 0);
  ASSERT_EQ(tpx::active_modules, 2);
  // The modules are switched in order, and the first refusal ends the call without undoing what
  // was done: after the -23 module 0 stays enabled.
  EXPECT_EQ(TPX_enable_sequencer(-1, 1), -23);
  EXPECT_EQ(tpx::tpx_priv[0]->seq_enabled, 1);  // the module before it was switched
  EXPECT_EQ(tpx::tpx_priv[1]->seq_enabled, 0);
  int16_t st = 0;
  EXPECT_EQ(TPX_get_sequencer_state(1, &st), -23);
}

}  // namespace
