// The status polling in simulation: what each status waits for and where it goes, the FIFO
// polling's read-out results, and the guards against re-entry from the event processing.
#include "app/measure/status_polling.h"

#include <gtest/gtest.h>

#include "app/measure/fifo_run_state.h"
#include "app/measure/scan_time.h"
#include "app/shell/tpx_status.h"
#include "common/utilities.h"
#include "tests/app/measure/poll_fixture.h"
#include "tests/app/support/report_recorder.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

// Drives the polling one decision at a time: a test writes the globals the polling reads, moves
// the fake clock and compares the status that tick() returns. No real time passes.
class PollingTest : public PollTest {
 protected:
  // A run of one step per cycle started in simulation, then put into `status`.
  void running(int16_t status) {
    // Both times lie far beyond the second or two by which the tests move the clock, so neither
    // the end of the collection nor a display becomes due by accident.
    col_time = 100.0f;
    dis_time = 100.0f;
    rep_time = 0.0f;
    system_status = STAT_IDLE;
    // The run is really started from idle and the wanted status is written over it afterwards. The
    // simulated module therefore stays armed, which is why the case loops stop it again after
    // their checks.
    ASSERT_EQ(set_status(STAT_RUN), 1);
    system_status = status;
  }
  // Gives the timer in single precision, so a time base taken from the same instant compares equal
  // with == as long as the fake clock stands still.
  float now() const { return static_cast<float>(qd::QDTimer()); }
};

TEST_F(PollingTest, SimulatedCollectionEndsByItsTimeOnlyWithStopOnTime) {
  // The clock moves 2.0 s in every row, so a limit of 1.0 has passed and one of 100.0 has not. The
  // row with two steps left ends its collection like the one before it, but also leaves the wait
  // mark set.
  const struct {
    const char* name;
    int32_t stop_on_time, steps;
    int16_t meas_mode;
    float col_time, dis_time;
    int16_t want;
    int16_t want_wait;
  } kCases[] = {
      {"time over without stop_on_time runs on", 0, 0, 0, 1.0f, 100.0f, STAT_RUN, 0},
      {"time over with stop_on_time ends", 1, 0, 0, 1.0f, 100.0f, STAT_END_COLL, 0},
      {"more steps wait after the end", 1, 2, 0, 1.0f, 100.0f, STAT_END_COLL, 1},
      {"display due", 0, 0, 0, 100.0f, 1.0f, STAT_RESTART, 0},
      {"no display in mode 1", 0, 0, 1, 100.0f, 1.0f, STAT_RUN, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Status and times are written directly here, without running(), so the row's own col_time and
    // dis_time are what the tick works with.
    system_status = STAT_RUN;
    meas_mode = c.meas_mode;
    stop_on_time = c.stop_on_time;
    steps = c.steps;
    col_time = c.col_time;
    dis_time = c.dis_time;
    tpxm::wait = 0;
    // Both time bases start at the present moment; without this a row would inherit the elapsed
    // time of the rows before it.
    coltime = dtime = now();
    clock_.advance(2.0);
    EXPECT_EQ(tick(), c.want);
    EXPECT_EQ(tpxm::wait, c.want_wait);
  }
}

TEST_F(PollingTest, SimulatedRepeatWaitRestartsTheTimeBases) {
  system_status = STAT_RUN;
  rep_time = 3.0f;
  tpxm::wait = 1;
  rtime = now();
  clock_.advance(1.5);
  // Starts from 0 so that the 0xffff expected below must have been written by this tick.
  r_count = 0;
  old_time = -10.0f;
  EXPECT_EQ(tick(), STAT_RUN);
  EXPECT_EQ(tpxm::wait, 1);
  EXPECT_EQ(r_count, 0xffff);
  // Now 3.5 s have passed since rtime, more than the repeat time of 3.0. At 1.5 s the wait still
  // held.
  clock_.advance(2.0);
  EXPECT_EQ(tick(), STAT_RUN);
  EXPECT_EQ(tpxm::wait, 0);
  // Both bases restart at the present moment, so the time spent waiting does not count towards the
  // next collection or the next repeat.
  EXPECT_FLOAT_EQ(coltime, now());
  EXPECT_FLOAT_EQ(rtime, now());
}

TEST_F(PollingTest, WaitForThePositioningDevice) {
  // One second passes in each row: a repeat time of 0.5 is over, one of 50 still runs. A moving
  // device holds the status even when the repeat time is over, while a standing microscope goes on
  // although 50 s are not.
  const struct {
    const char* name;
    int stepping;
    int32_t moving;
    int16_t axio;
    int32_t axio_moving;
    float rep;
    int16_t want;
  } kCases[] = {
      {"no device: next step once the repeat time is over", 0, 0, 0, 0, 0.5f, STAT_RUN},
      {"no device: the repeat time still runs", 0, 0, 0, 0, 50.0f, STAT_WAIT_POS},
      {"the step motor still moves", 1, 1, 0, 0, 0.5f, STAT_WAIT_POS},
      {"the step motor stands", 1, 0, 0, 0, 0.5f, STAT_RUN},
      {"the microscope alone skips the repeat time", 0, 0, 1, 0, 50.0f, STAT_RUN},
      {"the microscope still moves", 0, 0, 1, 1, 0.5f, STAT_WAIT_POS},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    running(STAT_WAIT_POS);
    steps = 1;
    stepping_used = c.stepping;
    stepping_in_progress = c.moving;
    axio_used = c.axio;
    axio_busy = c.axio_moving;
    rep_time = c.rep;
    // The mark is global; left set by one row it would let the next row's repeat time pass as
    // over.
    rep_time_over = 0;
    tpxm::wait = 1;  // the tpxm::wait began at the end of the collection
    rtime = now();
    clock_.advance(1.0);
    EXPECT_EQ(tick(), c.want);
    (void)TPX_stop_measurement(0);
    // running() starts the next row's run before that row sets its device, so a device left in use
    // here would already take part in that start.
    stepping_used = 0;
    axio_used = 0;
  }
}

TEST_F(PollingTest, FlybackWaitEndsAfterTheSimulatedFlybackTime) {
  // With a flyback time of 1.0 s, 0.5 s is too early and 1.5 s is past it. After that either a
  // remaining step or a remaining cycle is enough for a new collection, and with both at zero the
  // run stops.
  const struct {
    const char* name;
    double after;
    int32_t steps;
    int cycles;
    int16_t want;
  } kCases[] = {
      {"flyback still runs", 0.5, 1, 0, STAT_WAIT_FLYBACK},
      {"flyback over, more steps", 1.5, 1, 0, STAT_RUN},
      {"flyback over, more cycles", 1.5, 0, 1, STAT_RUN},
      {"flyback over, nothing left", 1.5, 0, 0, STAT_STOP},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    running(STAT_WAIT_FLYBACK);
    flyback_time = 1.0f;
    steps = c.steps;
    cycles = c.cycles;
    rtime = now();
    r_count = c_count = 0;
    old_time = -10.0f;
    clock_.advance(c.after);
    EXPECT_EQ(tick(), c.want);
    // While the flyback lasts, both counters are set from 0 to 0xffff and the wait mark is on.
    if (c.want == STAT_WAIT_FLYBACK) {
      EXPECT_EQ(r_count, 0xffff);
      EXPECT_EQ(c_count, 0xffff);
      EXPECT_EQ(tpxm::wait, 1);
    }
    (void)TPX_stop_measurement(0);
  }
}

TEST_F(PollingTest, TriggerArrivalStartsTheTimeBaseOfTheMode) {
  const struct {
    const char* name;
    int16_t fifo, meas_mode;
    bool stime_now, coltime_now;
  } kCases[] = {
      {"FIFO run: the time since the trigger", 1, 9, true, false},
      {"FIFO-type mode: collection time from now", 0, 9, false, true},
      {"histogram run: the module's time", 0, 0, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    running(STAT_WAIT_TRIG);
    fifo_mode = c.fifo;
    meas_mode = c.meas_mode;
    // The start values differ from the results expected below, so a time base that the trigger
    // leaves untouched shows up as a mismatch.
    coltime = 0.0f;
    dtime = 5.0f;
    ovfl_time = 5.0f;
    EXPECT_EQ(tick(), STAT_RUN);
    // Below mode 9 the display time base takes over stime; from mode 9 on it is cleared instead.
    EXPECT_EQ(dtime, c.meas_mode < 9 ? stime : 0.0f);
    EXPECT_EQ(ovfl_time, 0.0f);
    // For the histogram row this demands that stime is not the present time, while dtime and rtime
    // must still equal it.
    EXPECT_EQ(c.stime_now, stime == now());
    EXPECT_EQ(c.coltime_now, coltime == now());
    if (c.meas_mode < 9) {
      EXPECT_EQ(rtime, stime);
    }
    if (c.fifo == 0 && c.meas_mode >= 9) {
      EXPECT_EQ(old_time, 0.0f);
    }
    (void)TPX_stop_measurement(0);
    // Put back before the next row, because running() starts its run with whatever mode is set at
    // that moment.
    fifo_mode = 0;
    meas_mode = 0;
  }
  running(STAT_WAIT_TRIG);
  user_break = 2;
  EXPECT_EQ(tick(), STAT_STOP);
}

TEST_F(PollingTest, FirstFrameWaitIsEndedByBreaksOneAndTwoOnly) {
  const struct {
    int16_t user_break;
    int16_t want;
  } kCases[] = {{3, STAT_WAIT_FRAME}, {1, STAT_STOP}, {2, STAT_STOP}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.user_break);
    running(STAT_WAIT_FRAME);
    was_measure = 1;  // the module is armed, no new frame
    user_break = c.user_break;
    EXPECT_EQ(tick(), c.want);
    (void)TPX_stop_measurement(0);
    user_break = 0;
  }
  running(STAT_WAIT_FRAME);
  // The module is stopped without a break request, user_break being 0 after the loop, so the wait
  // leads to the end of the collection and not to the stop status.
  ASSERT_EQ(TPX_stop_measurement(0), 0);
  EXPECT_EQ(tick(), STAT_END_COLL);  // no longer armed
}

TEST_F(PollingTest, DisplayStatusGoesOnOrFollowsTheBreak) {
  // A user_break of 2 has two outcomes: a histogram run stops at once, but with fifo_mode set the
  // status returns to run, where the FIFO polling deals with the request.
  const struct {
    const char* name;
    int16_t status, user_break, fifo;
    int16_t want;
  } kCases[] = {
      {"600 goes on", STAT_RESTART, 0, 0, STAT_RUN},
      {"800 goes on", STAT_REPEAT, 0, 0, STAT_RUN},
      {"interrupt key", STAT_RESTART, 1, 0, STAT_BREAK},
      {"stop in a histogram run", STAT_RESTART, 2, 0, STAT_STOP},
      {"stop in a FIFO run goes back to the polling", STAT_REPEAT, 2, 1, STAT_RUN},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    running(c.status);
    user_break = c.user_break;
    fifo_mode = c.fifo;
    EXPECT_EQ(tick(), c.want);
    (void)TPX_stop_measurement(0);
    user_break = 0;
    fifo_mode = 0;
  }
}

TEST_F(PollingTest, BreakStatusStopsOnlyOnAStopRequest) {
  // One run serves both checks: the first tick must leave it in the break status for the second to
  // start from.
  running(STAT_BREAK);
  user_break = 1;
  EXPECT_EQ(tick(), STAT_BREAK);
  user_break = 2;
  EXPECT_EQ(tick(), STAT_STOP);
}

// A FIFO run armed with data in the FIFO: the read-out's result decides.
TEST_F(PollingTest, FifoReadoutResults) {
  // The sign decides: 1 ends the collection, 0 keeps it running, a negative result stops the run.
  // Of the negative ones tried, -1 passes silently and -5 is reported.
  const struct {
    const char* name;
    int16_t result;
    int16_t want;
    bool reported;
  } kCases[] = {
      {"FIFOs empty: end of the collection", 1, STAT_END_COLL, false},
      {"data remain", 0, STAT_RUN, false},
      {"photon-file limit: stop", -1, STAT_STOP, false},
      {"library error: reported, stop", -5, STAT_STOP, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    running(STAT_RUN);
    fifo_mode = 1;
    meas_mode = 0;
    // Also clears the call count, so the single call expected below belongs to this row.
    reset_fifo_readout_double();
    fifo_readout_double.fallback = c.result;
    ReportRecorder reports;
    EXPECT_EQ(tick(), c.want);
    EXPECT_EQ(fifo_readout_double.calls, 1);
    EXPECT_EQ(!reports.reports.empty(), c.reported);
    (void)TPX_stop_measurement(0);
    fifo_mode = 0;
  }
}

TEST_F(PollingTest, ReentryFromTheEventProcessingDoesNothing) {
  running(STAT_RUN);
  ASSERT_EQ(TPX_stop_measurement(0), 0);
  fifo_mode = 1;
  calculate_hst = 2;                         // the analysis lags: the rest is read out
  FCSmod[0].rec_read.store(10);             // records read that the analysis has not reached
  FCSmod[0].rec_analysed.store(0);
  fifo_readout_double.fallback = 0;
  // Static because the hook below captures nothing, and set again on the next line because a
  // static keeps its value if the test is repeated.
  static int16_t nested = 0;
  nested = 0;
  // Runs inside the read-out, so inside the outer tick. It changes the status, polls again and
  // then restores the run status, so that the outer tick finishes with the status it began with.
  fifo_readout_double.during = [] {
    system_status = STAT_WAIT_POS;  // what a nested tick must not act on
    nested = check_status();
    test_fifo_state();
    system_status = STAT_RUN;
  };
  EXPECT_EQ(tick(), STAT_RUN);
  // The nested poll hands back the status it found without acting on it.
  EXPECT_EQ(nested, STAT_WAIT_POS);
  EXPECT_EQ(fifo_readout_double.calls, 1);  // the nested FIFO test read nothing
  // The double outlives this test, so its hook is taken off, and the record counters and modes are
  // put back as well.
  fifo_readout_double.during = nullptr;
  FCSmod[0].rec_read.store(0);
  fifo_mode = 0;
  calculate_hst = 0;
}

}  // namespace
}  // namespace tpxm_test
