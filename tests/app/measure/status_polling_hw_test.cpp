// The status polling against virtual modules in hardware mode: the state word the modules
// report sends the run into the trigger wait, stops every module on an overflow, pauses the
// collecting modules for a due display, finds the first frame of a scan, and drives the FIFO
// polling with the per-TDC state of EVT modules, the time-over end and the break.
#include "app/measure/status_polling.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "app/analysis/histogram_par.h"
#include "app/datafiles/data_file_writer.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/measurement_file_names.h"
#include "app/measure/photon_handoff.h"
#include "app/shell/command_line.h"
#include "common/utilities.h"
#include "tests/app/measure/poll_hw_fixture.h"
#include "tests/app/support/display_effects.h"
#include "tests/app/support/report_recorder.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

class PollingHw : public PollHwTest {
 protected:
  // A run of `slots` started as the program starts it: every module collects.
  void started(const std::vector<int>& slots) {
    start_modules(std::vector<int16_t>(slots.size(), 112), slots);
    col_time = 10.0f;
    dis_time = 1000.0f;
    rep_time = 0.0f;
    system_status = STAT_IDLE;
    ASSERT_EQ(set_status(STAT_RUN), 1);
    ASSERT_EQ(system_status, STAT_RUN);
    for (const auto& vm : vms_) ASSERT_TRUE(vm.regs->armed());
  }
};

TEST_F(PollingHw, ModuleStateWordDecidesTheNextStatus) {
  const struct {
    const char* name;
    uint16_t word;
    int32_t stop_all;
    int16_t want;
    int32_t want_overflow_stop;
    float dis_time = 1000.0f;
  } kCases[] = {
      {"trigger bit: wait for the trigger", 0x1080, 0, STAT_WAIT_TRIG, 0},
      {"overflow with one-stops-all: every module stops", 0x0081, 1, STAT_END_COLL, 1},
      {"overflow alone: the collection runs on", 0x0081, 0, STAT_RUN, 0},
      {"collection ended", 0x0000, 0, STAT_END_COLL, 0},
      {"display due, no module collecting to pause: end of the collection", 0x0080, 0,
       STAT_END_COLL, 0, 0.0f},
  };
  start_modules({112}, {0});
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    system_status = STAT_RUN;
    stop_all_on_ovfl = c.stop_all;
    stop_on_overflow = 0;
    dis_time = c.dis_time;
    dtime = -1.0f;
    state_word(0, c.word);
    EXPECT_EQ(tick(), c.want);
    EXPECT_EQ(stop_on_overflow, c.want_overflow_stop);
    if (c.want_overflow_stop != 0) {
      EXPECT_EQ(tpx_state & 0x80, 0);
    }
  }
  stop_all_on_ovfl = 0;
}

// A due display pauses every collecting module; the paused ones are restarted through 600 and
// the run goes on. (With no module to pause the collection ends: see the table above.)
TEST_F(PollingHw, DueDisplayPausesTheCollectingModulesAndRestartsThemThroughSixHundred) {
  const struct {
    const char* name;
    bool second_collects;
  } kCases[] = {
      {"both modules collect", true},
      {"one module has ended its collection", false},
  };
  started({0, 1});
  traces[0].active = 1;
  traces[0].module = 0;
  traces[0].page = act_page + 1;
  traces[0].frame = traces[0].curve = 1;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(tick(), STAT_RUN);
    if (!c.second_collects) {
      ASSERT_EQ(TPX_stop_measurement(1), 0);
      ASSERT_FALSE(vms_[1].regs->armed());
    }
    const size_t stops = vms_[0].regs->writes_to(0x22);
    const int arms = vms_[0].regs->arms();
    const int arms1 = vms_[1].regs->arms();
    watch_fetch(0);
    dis_time = 0.5f;
    dtime = -1.0f;
    EXPECT_EQ(tick(), STAT_RESTART);
    EXPECT_GT(vms_[0].regs->writes_to(0x22), stops);  // paused
    EXPECT_EQ(vms_[0].regs->arms(), arms + 1);         // and restarted with the display
    EXPECT_TRUE(vms_[0].regs->armed());
    EXPECT_EQ(vms_[1].regs->arms(), arms1 + (c.second_collects ? 1 : 0));
    EXPECT_EQ(collection_paused, (std::array<int16_t, 4>{}));
    EXPECT_NE(fetched_of(0), Fetched::kNothing);  // the display's traces were read
    dis_time = 1000.0f;
    EXPECT_EQ(tick(), STAT_RUN);
    EXPECT_TRUE(vms_[0].regs->armed());
  }
}

// Scan mode 9 in hardware: the first frame is seen by the frame bit, or by the collection
// timer having moved since the start when the module has a scan clock.
TEST_F(PollingHw, ScanModeNineFindsTheFirstFrame) {
  const struct {
    const char* name;
    uint16_t extra;         // state bits beside the armed bit
    int16_t was_measure;
    int16_t scan_clock;
    double moved;           // seconds the collection timer runs after the start count
    int16_t want;
    int16_t want_was_measure;
  } kCases[] = {
      {"frame bit: the frame has begun", 0x0040, 0, 0, 0.0, STAT_RUN, 1},
      {"no frame bit, no scan clock: wait for the first frame", 0, 0, 0, 0.5, STAT_WAIT_FRAME, 0},
      {"scan clock, timer not moved: wait", 0, 0, 1, 0.0, STAT_WAIT_FRAME, 0},
      {"scan clock, timer moved: the frame has begun", 0, 0, 1, 0.5, STAT_RUN, 1},
      {"frame finished after the first: wait for the next", 0x0008, 1, 0, 0.0, STAT_WAIT_FRAME,
       1},
  };
  start_modules({112}, {0});
  clock_.set_step(0.0);  // the collection timer moves only when the test says so
  ASSERT_EQ(TPX_set_parameter(0, tpx::kParCollectTime, 10.0f), 0);
  ASSERT_EQ(TPX_set_parameter(0, tpx::kParStopOnTime, 0), 0);  // a finished frame goes on
  meas_mode = 9;
  scan_mode = 1;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(TPX_start_measurement(0), 0);
    ASSERT_EQ(tpx::TPX_get_col_timer_count(0, &coltimer_count), 0);
    clock_.advance(c.moved);
    state_word(0, static_cast<uint16_t>(0x0080 | c.extra));
    system_status = STAT_RUN;
    was_measure = c.was_measure;
    scan_clk_available[0] = c.scan_clock;
    coltime = static_cast<float>(qd::QDTimer()) - 2.0f;
    EXPECT_EQ(tick(), c.want);
    EXPECT_EQ(was_measure, c.want_was_measure);
    if (c.want == STAT_RUN) {
      EXPECT_NEAR(stime, 2.0f, 1e-3);  // the time since the collection began
    }
    ASSERT_EQ(TPX_stop_measurement(0), 0);
  }
  scan_mode = 0;
  meas_mode = 0;
}

// The FIFO polling of EVT modules: each TDC with data reports its FIFO overflow into its own
// entry, i for the first TDC of slot i, 4 + i for the second.
TEST_F(PollingHw, EvtFifoStateKeepsTheOverflowOfEachTdc) {
  constexpr uint32_t kRun = 1u;        // TDC control: collecting
  constexpr uint32_t kEmpty = 1u << 6;   // TDC status: FIFO empty
  constexpr uint32_t kOverflow = 1u << 7;  // TDC status: FIFO overflow
  const struct {
    const char* name;
    uint32_t status0, status1;
    int16_t from_file;
    int32_t calc;
    int16_t want_first, want_second;          // fifo_overflow[i], [4 + i]
    int want_occured_first, want_occured_second;
    int want_reads;
  } kCases[] = {
      {"first TDC overflows", kOverflow, 0, 0, 0, 1, 0, 1, 0, 1},
      {"second TDC overflows", 0, kOverflow, 0, 0, 0, 1, 0, 1, 1},
      {"both TDCs overflow", kOverflow, kOverflow, 0, 0, 1, 1, 1, 1, 1},
      {"an empty FIFO has no data: its overflow is not kept", kOverflow, kEmpty | kOverflow, 0, 0,
       1, 0, 1, 0, 1},
      {"both FIFOs empty: nothing read", kEmpty | kOverflow, kEmpty | kOverflow, 0, 0, 0, 0, 0, 0,
       0},
      {"photons from a file: no overflow shown", kOverflow, kOverflow, 1, 0, 0, 0, 0, 0, 1},
      {"histograms calculated: the run's record is left to the analysis", kOverflow, kOverflow, 0,
       1, 1, 1, 0, 0, 1},
  };
  const int16_t types[] = {121, 136};
  start_modules({121, 136}, {0, 1});
  for (int slot = 0; slot < 2; ++slot) {
    SCOPED_TRACE(types[slot]);
    mod_active.fill(0);
    mod_active[slot] = 1;
    act_mod = static_cast<int16_t>(slot);
    evt_module = types[slot];
    module_type = types[slot];
    evt_hard_hist = 0;  // the photons are polled through the FIFO
    fifo_mode = 1;
    ASSERT_EQ(TPX_set_parameter(static_cast<int16_t>(slot), tpx::kParMemBank, 6), 0);
    for (const auto& c : kCases) {
      SCOPED_TRACE(c.name);
      for (int t = 0; t < 2; ++t) vms_[slot].tdc[t]->set_ctrl(2, kRun);
      vms_[slot].tdc[0]->set_ctrl(1, c.status0);
      vms_[slot].tdc[1]->set_ctrl(1, c.status1);
      fifo_overflow.fill(0);
      fifo_overflow_occured.fill(0);
      phot_from_file = c.from_file;
      calculate_hst = c.calc;
      reset_fifo_readout_double();
      fifo_readout_double.fallback = 0;  // data remain
      system_status = STAT_RUN;
      EXPECT_EQ(tick(), STAT_RUN);
      EXPECT_EQ(tpx_state & 0x4080, 0x4080);
      EXPECT_EQ(mod_state[slot], tpx_state);
      EXPECT_EQ(fifo_overflow[slot], c.want_first);
      EXPECT_EQ(fifo_overflow[4 + slot], c.want_second);
      EXPECT_EQ(fifo_overflow_occured[slot], c.want_occured_first);
      EXPECT_EQ(fifo_overflow_occured[4 + slot], c.want_occured_second);
      int others = 0;
      for (int e = 0; e < 8; ++e)
        if (e != slot && e != 4 + slot) others += fifo_overflow[e] + fifo_overflow_occured[e];
      EXPECT_EQ(others, 0);
      EXPECT_EQ(fifo_readout_double.calls, c.want_reads);
    }
  }
  phot_from_file = 0;
  calculate_hst = 0;
  fifo_mode = 0;
  evt_module = 0;
}

// The FIFO polling after the modules have ended: the time-over end reads the rest and ends the
// collection once the read-out is through; a break waits for the stop dialog's choice.
TEST_F(PollingHw, FifoStateAfterTheTimeIsOverOrABreak) {
  const struct {
    const char* name;
    uint16_t word;
    int16_t user_break;
    int32_t stop_action;
    int fcs_busy;
    int16_t display;
    int16_t result;
    int16_t want;
    int want_reads;
    int32_t want_stop_action;
    bool want_setups;
    bool want_report;
  } kCases[] = {
      {"time over, FIFO read to its end: end of the collection", 0x0004, 0, 0, 0, 0, 1,
       STAT_END_COLL, 1, 0, true, false},
      {"time over, data remain", 0x0004, 0, 0, 0, 0, 0, STAT_RUN, 1, 1, false, false},
      {"time over, data remain, display due", 0x0004, 0, 0, 0, 1, 0, STAT_RESTART, 1, 1, false,
       false},
      {"time over, the read-out fails: reported, end of the collection", 0x0004, 0, 0, 0, 0, -5,
       STAT_END_COLL, 1, 0, true, true},
      {"break before the stop dialog's choice: nothing", 0x0000, 2, 0, 0, 0, 1, STAT_RUN, 0, 0,
       false, false},
      {"break, the rest read: stopped", 0x0000, 2, 1, 0, 0, 1, STAT_STOP, 1, 1, true, false},
      {"break, stop without the rest while FCS runs: nothing read", 0x0000, 2, 2, 1, 0, 1,
       STAT_RUN, 0, 2, false, false},
      {"break, stop without the rest: stopped", 0x0000, 2, 2, 0, 0, 1, STAT_STOP, 1, 2, true,
       false},
  };
  start_modules({112}, {0});
  fifo_mode = 1;
  fifo_autosave = 1;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    fifo_set_name[0] = dir_.file("fifo_set.set");
    setup_name.clear();
    fifo_set_saved = 0;
    state_word(0, c.word);
    user_break = c.user_break;
    fifo_stop_action = c.stop_action;
    CrossFCSBusy[0].store(c.fcs_busy);
    display_data = c.display;
    dis_time = 0.5f;
    stime = static_cast<float>(qd::QDTimer()) - 1.0f;
    reset_fifo_readout_double();
    fifo_readout_double.fallback = c.result;
    reset_result_doubles();
    ReportRecorder reports;
    system_status = STAT_RUN;
    EXPECT_EQ(tick(), c.want);
    EXPECT_EQ(fifo_readout_double.calls, c.want_reads);
    EXPECT_EQ(fifo_stop_action, c.want_stop_action);
    EXPECT_EQ(fifo_set_saved, c.want_setups ? 1 : 0);
    if (c.want_setups) {
      ASSERT_FALSE(result_doubles.saves.empty());
      EXPECT_EQ(result_doubles.saves[0].mode, 16);
      EXPECT_EQ(result_doubles.saves[0].file_name, fifo_set_name[0]);
      EXPECT_EQ(setup_name, fifo_set_name[0]);
    }
    EXPECT_EQ(!reports.reports.empty(), c.want_report);
    user_break = 0;
    CrossFCSBusy[0].store(0);
  }
  fifo_mode = 0;
  fifo_autosave = 0;
  display_data = 0;
}

}  // namespace
}  // namespace tpxm_test
