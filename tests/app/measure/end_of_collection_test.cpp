// The end of a collection (status 500) in simulation: the overflow correction's restarts and
// its end, the failures that stop the run, the cycle reloads of repeat runs, the FIFO-type end
// with its flyback, preview, microscope and flow-mode branches.
#include "app/measure/end_of_collection.h"

#include <gtest/gtest.h>

#include "app/measure/fifo_run_state.h"
#include "app/measure/scan_time.h"
#include "common/utilities.h"
#include "app/scanner/scan_panel.h"
#include "tests/support/fail_nth_alloc.h"
#include "tests/app/measure/poll_fixture.h"
#include "tests/app/support/report_recorder.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

class EndOfCollectionTest : public PollTest {
 protected:
  // A run started in simulation whose collection has just ended.
  void ended() {
    col_time = 100.0f;
    dis_time = 100.0f;
    rep_time = 0.0f;
    system_status = STAT_IDLE;
    ASSERT_EQ(set_status(STAT_RUN), 1);
    ASSERT_EQ(TPX_stop_measurement(0), 0);
    system_status = STAT_END_COLL;
  }
  // The module state the end is judged by; the polling leaves the simulated 0x0004 to
  // hardware mode, where the word comes from the modules.
  static void state_word(int16_t w) {
    hardware = 1;
    tpx_state = w;
  }
  static float now() { return static_cast<float>(qd::QDTimer()); }
  static bool fail_alloc(std::string_view site, size_t) { return site == "overflow sums"; }
};

TEST_F(EndOfCollectionTest, CorrectedCollectionRestartsOnOverflowStopsUntilTheTimeIsOver) {
  const struct {
    const char* name;
    int16_t state;
    int32_t stop_on_time;
    int16_t want;
    float want_count;
    int16_t want_done;
    const char* report;
  } kCases[] = {
      {"overflow stop: restart", 0x0001, 0, STAT_RUN, 1.0f, 0, ""},
      {"overflow stop at the time: finished", 0x0009, 1, STAT_STOP, -1.0f, 1, ""},
      {"time over: finished", 0x0004, 0, STAT_STOP, -1.0f, 1, ""},
      {"collection stopped: finished", 0x0010, 0, STAT_STOP, -1.0f, 1, ""},
      {"an unexpected state aborts", 0x0000, 0, STAT_STOP, -1.0f, 0, "ABORT_MEAS"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ended();
    incr_page_address = 1;  // no waiting in 500 after the last step
    correct = 1;
    stop_on_time = c.stop_on_time;
    state_word(c.state);
    ReportRecorder reports;
    EXPECT_EQ(tick(), c.want);
    if (c.want_count >= 0.0f) {
      EXPECT_EQ(overflow_count, c.want_count);
      EXPECT_EQ(correct_ovfl, 1);
    }
    EXPECT_EQ(correction_done, c.want_done);
    if (c.report[0] != '\0') {
      ASSERT_FALSE(reports.reports.empty());
      EXPECT_EQ(reports.reports.back().id, c.report);
    }
    (void)TPX_stop_measurement(0);
    hardware = 0;
    correct = 0;
    correct_ovfl = 0;
    deallocate_overflow_buffers();
    overflow_correction_reset();
    incr_page_address = 0;
  }
}

TEST_F(EndOfCollectionTest, CountAbove65535StartsAgainAndKeepsTheSums) {
  ended();
  correct = 1;
  correct_ovfl = 1;
  ASSERT_EQ(allocate_overflow_buffers(), 1);
  overflow_count = 65535.0f;
  state_word(0x0001);
  EXPECT_EQ(tick(), STAT_RUN);
  EXPECT_EQ(overflow_count, 0.0f);
  EXPECT_EQ(overflow_stop_seen, 1);  // the final correction still scales the sums
  EXPECT_EQ(correct_ovfl, 1);
  (void)TPX_stop_measurement(0);
  hardware = 0;
}

TEST_F(EndOfCollectionTest, SumBuffersThatCannotBeHadStopTheRunAndEndTheTick) {
  ended();
  correct = 1;
  incr_page_address = 1;
  autosave = 1;
  cycles = 1;
  traces[0].active = 1;  // a trace of the page being measured needs a sum buffer
  traces[0].module = 0;
  traces[0].page = act_page + 1;
  qd_test::refuse_allocations(&fail_alloc);
  ReportRecorder reports;
  EXPECT_EQ(tick(), STAT_STOP);
  ASSERT_FALSE(reports.reports.empty());
  EXPECT_EQ(reports.reports.front().id, "NOT_ALLOC");
  ASSERT_FALSE(reports.reports.front().args.empty());
  EXPECT_EQ(reports.reports.front().args[0], "overflow_buffer");
  EXPECT_EQ(cycles, 1);                       // no next cycle prepared
  EXPECT_TRUE(result_doubles.saves.empty());  // and nothing saved
  EXPECT_EQ(correct_ovfl, 0);
  qd_test::allow_allocations();
}

TEST_F(EndOfCollectionTest, OsciRestartsAtOnce) {
  set_sys(SP_MODE, 1);
  meas_mode = 1;
  ended();
  EXPECT_EQ(tick(), STAT_RUN);
}

TEST_F(EndOfCollectionTest, AutosaveOfTheLastStepIsNotInterruptedByABreak) {
  ended();
  incr_page_address = 1;
  autosave = 1;
  steps = 0;
  spec_filename = dir_.file("brk.wfx");
  user_break = 2;
  EXPECT_EQ(tick(), STAT_STOP);
  EXPECT_EQ(result_doubles.saves.size(), 1u);
  EXPECT_EQ(stop_info_stored, 1);
}

TEST_F(EndOfCollectionTest, BreakBeforeAStepStopsWithoutSaving) {
  ended();
  incr_page_address = 1;
  autosave = 1;
  steps = 2;
  user_break = 1;
  EXPECT_EQ(tick(), STAT_BREAK);
  EXPECT_TRUE(result_doubles.saves.empty());
}

TEST_F(EndOfCollectionTest, RepeatReloadsTheCycles) {
  const struct {
    const char* name;
    int16_t meas_mode;
    int32_t flow;
    int32_t accu, flow_accu;
    int want;
  } kCases[] = {
      {"histogram run: the setup's cycles - 1", 0, 0, 1, 1, 4},
      // reloaded to no_of_cycles; the continuation counts the cycle it begins
      {"flow mode 1: no_of_cycles", 9, 1, 1, 1, 2},
      {"flow mode 2: no_of_cycles - 1, with the bank switch", 9, 2, 2, 2, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ended();
    set_sys(SP_CYCLES, 5);
    no_of_cycles = 3;
    meas_mode = c.meas_mode;
    measure_mode = c.meas_mode;  // the run was started in this mode: no new start
    flow_mode = c.flow;
    accu_cycles = c.accu;
    flow_accu_cycles = c.flow_accu;
    incr_page_address = c.meas_mode == 0 ? 1 : 0;
    repeat = 1;
    cycles = 0;
    steps = 0;
    (void)tick();
    EXPECT_EQ(cycles, c.want);
    (void)TPX_stop_measurement(0);
    system_status = STAT_STOP;
    flow_mode = 0;
    meas_mode = 0;
    repeat = 0;
  }
}

TEST_F(EndOfCollectionTest, FlowModeTwoSwitchesTheBankAndMeasuresOn) {
  ended();
  meas_mode = 9;
  flow_mode = 2;
  accu_cycles = flow_accu_cycles = 3;
  no_of_cycles = 4;
  cycles = 2;
  steps = 0;
  const int32_t bank = mem_bank;
  EXPECT_EQ(tick(), STAT_RUN);
  EXPECT_EQ(mem_bank, bank == 0 ? 1 : 0);
  EXPECT_EQ(accu_cycles, 1);
  EXPECT_EQ(cycles, 1);
  flow_mode = 0;
}

TEST_F(EndOfCollectionTest, FlowModeOneKeepsGapStatistics) {
  ended();
  meas_mode = 9;
  flow_mode = 1;
  accu_cycles = flow_accu_cycles = 1;
  no_of_cycles = 4;
  cycles = 2;
  steps = 0;
  const float gaps[] = {2.5f, 0.0f, 4.0f, 1.0f};
  for (float g : gaps) {
    current_gap[0] = g;
    system_status = STAT_END_COLL;
    cycles = 2;
    (void)tick();
  }
  EXPECT_EQ(no_of_gaps[0], 3);  // a gap of 0 is not one
  EXPECT_EQ(max_gap[0], 4.0f);
  EXPECT_EQ(last_gap[0], 1.0f);
  flow_mode = 0;
}

TEST_F(EndOfCollectionTest, FifoTypeEndBranches) {
  // More steps of a scan in mode 10: the flyback is waited for.
  ended();
  meas_mode = 10;
  scan_mode = 1;
  steps = 1;
  flyback_time = 5.0f;
  EXPECT_EQ(tick(), STAT_WAIT_FLYBACK);
  // Mode 9 with the scanner's preview: the history follows every step.
  (void)TPX_stop_measurement(0);
  system_status = STAT_END_COLL;
  meas_mode = 9;
  RSXpar.use_scanner = 1;
  no_of_active_rsx = 1;
  scan_history = std::make_unique<plat::ui::ItemList>(sizeof(RSXparams), kScanHistoryRoom);
  EXPECT_EQ(tick(), STAT_RUN);
  EXPECT_EQ(was_scan_measure, 1);
  EXPECT_EQ(scan_history->count(), 1);   // the scanned area taken into the history
  RSXpar.use_scanner = 0;
  scan_mode = 0;
  // End of a cycle with the microscope focus: the first cycle of a series goes to the start
  // position and waits while the drive moves.
  (void)TPX_stop_measurement(0);
  system_status = STAT_END_COLL;
  steps = 0;
  axio_used = 1;
  no_of_cycles = 3;
  cycles = 3;  // decremented to no_of_cycles - 1 by the cycle's end
  ExtDev_data.focus_start = 10.0;
  ExtDev_data.focus_pos = 12.0;
  ExtDev_data.focus_step = 1.0;
  ExtDev_data.focus_used = 3;
  ASSERT_EQ(focus_drive.connect(), 3);
  focus_drive->forced_busy = 1;
  EXPECT_EQ(tick(), STAT_WAIT_POS);
  EXPECT_EQ(focus_drive->moves(), (std::vector<double>{10.0}));
  const double read_back = ExtDev_data.focus_pos;   // the poll after the move read the drive
  EXPECT_EQ(read_back, 10.0);
  // A later cycle moves it on by its step from where the drive stands.
  system_status = STAT_END_COLL;
  focus_drive->clear_log();
  EXPECT_EQ(tick(), STAT_WAIT_POS);
  EXPECT_EQ(focus_drive->moves(), (std::vector<double>{11.0}));
  axio_used = 0;
  ExtDev_data.focus_used = 0;
  meas_mode = 0;
}

}  // namespace
}  // namespace tpxm_test
