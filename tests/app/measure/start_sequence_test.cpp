// The start of a run through the module library in simulation: entering 200 by previous
// status, the start positions of step motor and microscope focus, the trigger flags, the
// display rule and the simulation phases.
#include "app/measure/start_sequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/display/traces.h"
#include "app/measure/scan_time.h"
#include "app/params/setter_cases_front_end.h"
#include "platform/random/random.h"
#include "platform/threads/threads.h"
#include "tests/app/measure/start_fixture.h"
#include "tests/app/support/report_recorder.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

// Each row sets the globals by hand, asks for STAT_RUN and reads back what the start wrote. Idle,
// stop and a break with a mode change run the whole sequence, a plain break only continues the old
// run, and a request while running or waiting for the trigger returns 0 and leaves the status as
// it was.
TEST_F(StartTest, EnteringRunByPreviousStatus) {
  const struct {
    const char* name;
    int16_t previous;
    bool mode_changed;
    int16_t want_result, want_status;
    bool whole_sequence;  // the whole start ran: the cycles were reset and the mode taken
  } kCases[] = {
      {"from idle", STAT_IDLE, false, 1, STAT_RUN, true},
      {"from stop", STAT_STOP, false, 1, STAT_RUN, true},
      {"after a break", STAT_BREAK, false, 1, STAT_RUN, false},
      {"after a break and a mode change", STAT_BREAK, true, 1, STAT_RUN, true},
      {"while running", STAT_RUN, false, 0, STAT_RUN, false},
      {"waiting for the trigger", STAT_WAIT_TRIG, false, 0, STAT_WAIT_TRIG, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    (void)TPX_stop_measurement(0);
    meas_mode = 0;
    // A mode change is a difference between the two modes: 5 against 0. The whole start takes over
    // meas_mode, so measure_mode ends at 0 again.
    measure_mode = c.mode_changed ? 5 : 0;
    // A marker rather than a real count: the whole start resets it to 0, a continuation leaves the
    // 3 standing.
    cycles = 3;
    system_status = c.previous;
    EXPECT_EQ(set_status(STAT_RUN), c.want_result);
    EXPECT_EQ(system_status, c.want_status);
    EXPECT_EQ(cycles, c.whole_sequence ? 0 : 3);
    EXPECT_EQ(measure_mode, c.mode_changed && !c.whole_sequence ? 5 : 0);
    // The stop at the top of the row left the module unarmed, so a refused request must not have
    // armed it.
    EXPECT_EQ(armed(0), c.want_result == 1);
    if (c.want_result == 1) {
      EXPECT_EQ(c_count, 0xffff);
      EXPECT_EQ(stop_info_stored, 0);
    }
  }
}

// After a break the page in progress is marked for a new fill only if the collection was really
// ended. A paused module still holds its counts, and the run goes on with them.
TEST_F(StartTest, BreakRefillsTheBrokenPageUnlessTheModulesArePaused) {
  const struct {
    const char* name;
    int16_t paused;
    int want_code;  // block-use code of the page's blocks afterwards
  } kCases[] = {{"stopped by the key", 0, 5}, {"only paused", 1, 6}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    (void)TPX_stop_measurement(0);
    meas_page = 2;
    // Pages 1 and 2 both start with code 6, so the test can tell which of the two the start
    // touched.
    for (int b = 0; b < blocks_per_page * 2; ++b) m_block_used[0][b] = 6;
    user_break = 1;
    collection_paused[0] = c.paused;
    system_status = STAT_BREAK;
    EXPECT_EQ(set_status(STAT_RUN), 1);
    EXPECT_EQ(user_break, 0);
    EXPECT_EQ(m_block_used[0][0], 6);  // page 1 untouched
    // meas_page counts from 1, so page 2 begins at block index blocks_per_page and page 1 at index
    // 0.
    EXPECT_EQ(m_block_used[0][blocks_per_page], c.want_code);
    collection_paused[0] = 0;
  }
}

// The first part has the two positions 0.05 apart, which counts as being there. The loop then puts
// the start 10 away and follows the wait to its end: a first request starts the motor, and a
// second one after arrival runs the whole start.
TEST_F(StartTest, StepMotorWithinATenthOfAStepStartsAtOnceElseWaitsIn300) {
  step_motor_from(500.05f);
  calibrate_at(500.0f);
  system_status = STAT_IDLE;
  EXPECT_EQ(set_status(STAT_RUN), 1);
  EXPECT_EQ(system_status, STAT_RUN);
  EXPECT_EQ(step_status, 0);
  EXPECT_EQ(wait_start_position, 0);

  // beyond a tenth of a step, with one cycle and with several
  for (uint32_t n : {1u, 3u}) {
    SCOPED_TRACE(n);
    // The cycle count lives both in this variable and in the system parameters, and both are kept
    // equal for the start.
    no_of_cycles = n;
    set_sys(SP_CYCLES, n);
    // The pass before has driven the motor away, so calibrating at 500 again restores the gap of
    // 10 to the start at 510.
    calibrate_at(500.0f);
    set_sys(SP_WL_STA, 510.0);
    (void)TPX_stop_measurement(0);
    system_status = STAT_STOP;
    EXPECT_EQ(set_status(STAT_RUN), 1);
    EXPECT_EQ(system_status, STAT_WAIT_POS);
    EXPECT_EQ(wait_start_position, 1);
    EXPECT_EQ(step_status, 1);
    // While the motor is on its way the module must not collect yet.
    EXPECT_FALSE(armed(0));

    float pos = 0.0f;
    // The second request has to find the motor at rest, so the test polls until the drive no
    // longer reports 1 for stepping.
    while (MTR_test_if_stepping(0, &pos) == 1) {}
    system_status = STAT_WAIT_POS;
    steps = 7;  // a continuation would only count it down
    // With a single step the start sequence leaves steps at 0, whereas counting the 7 down would
    // give 6.
    no_of_steps = 1;
    EXPECT_EQ(set_status(STAT_RUN), 1);
    EXPECT_EQ(system_status, STAT_RUN);
    EXPECT_EQ(wait_start_position, 0);
    EXPECT_EQ(steps, 0);  // the start sequence set it
    EXPECT_TRUE(armed(0));
  }
}

// Without a calibration there is no position to compare with the start, so the request returns 0,
// reports E_NOT_CAL once and changes neither the status nor the module.
TEST_F(StartTest, StepMotorWithoutAPositionRefusesTheStart) {
  step_motor_from(500.0f);  // never calibrated
  ReportRecorder rec;
  system_status = STAT_IDLE;
  EXPECT_EQ(set_status(STAT_RUN), 0);
  EXPECT_EQ(system_status, STAT_IDLE);
  EXPECT_EQ(rec.ids(), std::vector<std::string>{"E_NOT_CAL"});
  EXPECT_FALSE(armed(0));
}

// The focus is moved only when it is off its start and the run has more than one cycle. Status 300
// follows only if the drive is still busy after that move: 12.0 against 10.0 waits with a busy
// drive, runs at once with a finished one, and is ignored for one cycle.
TEST_F(StartTest, MicroscopeFocusAwayFromItsStartWaitsIn300) {
  const struct {
    const char* name;
    double pos;
    uint32_t cycles;
    int busy;
    int16_t want_status;
    size_t want_moves;
  } kCases[] = {
      {"at its start", 10.0, 2, 1, STAT_RUN, 0},
      {"away, drive busy", 12.0, 2, 1, STAT_WAIT_POS, 1},
      {"away, drive done at once", 12.0, 2, 0, STAT_RUN, 1},
      {"away, one cycle", 12.0, 1, 1, STAT_RUN, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    (void)TPX_stop_measurement(0);
    // The moves are counted per row, so each row begins with a fresh drive. forced_busy can be set
    // only after connect, because it belongs to the connected drive.
    focus_drive.reset();
    image_mode = 1;
    ExtDev_data.focus_used = 1;
    ExtDev_data.focus_start = 10.0;
    ExtDev_data.focus_pos = c.pos;
    no_of_cycles = c.cycles;
    set_sys(SP_CYCLES, c.cycles);
    ASSERT_EQ(focus_drive.connect(), 3);
    focus_drive->forced_busy = c.busy;
    system_status = STAT_STOP;
    EXPECT_EQ(set_status(STAT_RUN), 1);
    EXPECT_EQ(system_status, c.want_status);
    EXPECT_EQ(wait_start_position, c.want_status == STAT_WAIT_POS ? 1 : 0);
    EXPECT_EQ(focus_drive->moves().size(), c.want_moves);
    // The first move may be read only if there was one, since indexing an empty list is undefined.
    if (c.want_moves != 0) {
      EXPECT_EQ(focus_drive->moves()[0], 10.0);
    }
  }
  // the focus has arrived: the next tick starts the run from the beginning
  system_status = STAT_STOP;
  ExtDev_data.focus_pos = 12.0;
  // The last row left one cycle, with which the focus is not moved at all; two cycles bring the
  // wait back.
  no_of_cycles = 2;
  set_sys(SP_CYCLES, 2);
  focus_drive->forced_busy = 1;
  ASSERT_EQ(set_status(STAT_RUN), 1);
  ASSERT_EQ(system_status, STAT_WAIT_POS);
  // The drive still reports busy here, so it is the position alone that ends the wait.
  ExtDev_data.focus_pos = 10.0;
  EXPECT_EQ(set_status(STAT_RUN), 1);
  EXPECT_EQ(system_status, STAT_RUN);
  EXPECT_EQ(wait_start_position, 0);
  EXPECT_TRUE(armed(0));
}

// The flags come from different bits of the trigger word depending on the mode. In flow mode
// 0x100, 0x200 and 0x300 decide, so 0x301 keeps trigger_on at 1 but clears test_trigger and
// trigger_each_start. With page stepping, any of the values shown in bits 4..7 (0x011) clears only
// trigger_each_start.
TEST_F(StartTest, TriggerFlagsFromTheModuleTriggerWords) {
  const struct {
    const char* name;
    int32_t flow;
    int16_t page_stepping;
    int32_t trigger;
    int want_test, want_on, want_each;
  } kCases[] = {
      {"no trigger", 0, 0, 0x000, 0, 0, 1},
      {"triggered single run", 0, 0, 0x001, 1, 1, 1},
      {"flow, sequencer 0x100", 1, 0, 0x101, 1, 1, 1},
      {"flow, sequencer 0x200", 1, 0, 0x201, 1, 1, 0},
      {"flow, sequencer 0x300", 1, 0, 0x301, 0, 1, 0},
      {"page stepping, bits 4..7 clear", 0, 1, 0x001, 1, 1, 1},
      {"page stepping, bits 4..7 set", 0, 1, 0x011, 1, 1, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    (void)TPX_stop_measurement(0);
    flow_mode = c.flow;
    repeat = 1;  // flow mode 1 without repeat never waits for the trigger
    incr_page_address = c.page_stepping;
    no_of_steps = c.page_stepping != 0 ? 2 : 1;
    // The word must be in place before the request, because the start derives the flags from it.
    set_trigger(0, c.trigger);
    system_status = STAT_STOP;
    ASSERT_EQ(set_status(STAT_RUN), 1);
    EXPECT_EQ(test_trigger, c.want_test);
    EXPECT_EQ(trigger_on, c.want_on);
    EXPECT_EQ(trigger_each_start, c.want_each);
    flow_files_reset();
  }
  flow_mode = 0;
}

// Rows come in pairs on both sides of a limit. A scan counts as steps times scan time: 10 times
// 0.49 s is 4.9 s and gives 0, 10 times 0.5 s gives 1. For page stepping the limit lies between
// 0.7 and 0.9 s in the new family and between 0.04 and 0.06 s in the old one, and a long repeat
// time gives 1 even for 0.7 s steps.
TEST_F(StartTest, DisplayRuleThresholds) {
  const struct {
    const char* name;
    int16_t scan, page_stepping, family;
    int32_t mode, steps, rep;
    float scan_s, col_s, rep_s;
    int want;
  } kCases[] = {
      {"scan of 4.9 s", 1, 0, 1, 0, 10, 0, 0.49f, 1.0f, 0.0f, 0},
      {"scan of 5.0 s", 1, 0, 1, 0, 10, 0, 0.5f, 1.0f, 0.0f, 1},
      {"new family, 0.7 s steps", 0, 1, 1, 0, 2, 0, 0, 0.7f, 0.0f, 0},
      {"new family, 0.9 s steps", 0, 1, 1, 0, 2, 0, 0, 0.9f, 0.0f, 1},
      {"old family, 0.04 s steps", 0, 1, 0, 0, 2, 0, 0, 0.04f, 0.0f, 0},
      {"old family, 0.06 s steps", 0, 1, 0, 0, 2, 0, 0, 0.06f, 0.0f, 1},
      {"repeat over 0.5 s", 0, 1, 1, 0, 2, 1, 0, 0.7f, 0.6f, 1},
      {"repeat up to 0.5 s", 0, 1, 1, 0, 2, 1, 0, 0.7f, 0.4f, 0},
      {"oscilloscope below the hard limit", 0, 0, 1, 1, 1, 0, 0, 10.0f, 0.0f, 0},
      {"single curve", 0, 0, 1, 0, 1, 0, 0, 0.01f, 0.0f, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    (void)TPX_stop_measurement(0);
    scan_mode = c.scan;
    incr_page_address = c.page_stepping;
    tpx_new_family = c.family;
    meas_mode = c.mode;
    no_of_steps = c.steps;
    repeat = c.rep;
    scan_time = c.scan_s;
    col_time = c.col_s;
    rep_time = c.rep_s;
    // Keeps the 10 s of the oscilloscope row below the limit.
    coltime_hard_limit = 80.0f;
    system_status = STAT_STOP;
    ASSERT_EQ(set_status(STAT_RUN), 1);
    EXPECT_EQ(update_status, c.want);
  }
  scan_mode = 0;
}

// Three traces are active but the display parameter allows two, so traces 1 and 4 get a phase from
// 0 to 499 and trace 6 keeps its -1.
TEST_F(StartTest, SimulationPhasesOfTheActiveDecayTraces) {
  auto run = [this](uint32_t seed) {
    // The seed holds until the lambda returns, so the start draws from a known sequence and the
    // second run must repeat the first.
    plat::random::ScopedSeed s(seed);
    (void)TPX_stop_measurement(0);
    for (auto& t : traces) {
      t.active = 0;
      t.sim_pos = -1;
    }
    for (int i : {1, 4, 6}) traces[i].active = 1;
    (void)set_parameter(disp_params, DI_2DTRNO, [] {
      parameter_value v{};
      v.i = 2;
      return v;
    }());
    system_status = STAT_STOP;
    EXPECT_EQ(set_status(STAT_RUN), 1);
    return std::vector<int16_t>{traces[1].sim_pos, traces[4].sim_pos, traces[6].sim_pos};
  };
  const auto first = run(7);
  for (int i = 0; i < 2; ++i) {
    EXPECT_GE(first[i], 0);
    EXPECT_LT(first[i], 500);
  }
  EXPECT_EQ(first[2], -1);  // beyond the number of active traces
  EXPECT_EQ(run(7), first);
}

// The second pass finds the buffer the first start made and dirties it again, so a start cannot
// rely on what an earlier run allocated.
TEST_F(StartTest, TimeIntervalRunGetsFreshZeroedPageBuffers) {
  D2_disp_mode = 2;
  max_twin = 1;
  const size_t words = static_cast<size_t>(max_curve) * static_cast<size_t>(block_length);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    (void)TPX_stop_measurement(0);
    // Wrong in both length and content, so resizing alone would leave the sevens in place.
    page_buf[0].assign(3, 7);  // what a previous run left
    for (auto& w : tpx_buf[0]) w = 9;
    system_status = STAT_STOP;
    EXPECT_EQ(set_status(STAT_RUN), 1);
    ASSERT_EQ(page_buf[0].size(), words);
    EXPECT_EQ(std::count(page_buf[0].begin(), page_buf[0].end(), 0), static_cast<long>(words));
    EXPECT_TRUE(page_buf[1].empty());  // slot not in use
    // the time-interval blocks of the page start from zero, the rest of the copy is kept
    EXPECT_EQ(tpx_buf[0][0], 0);
    EXPECT_EQ(tpx_buf[0][words - 1], 0);
    // The first word after the page's curves, which shows that the clearing ends exactly there.
    EXPECT_EQ(tpx_buf[0][words], 9);
  }
  D2_disp_mode = 0;
}

// One page of the copy is preset to offset_value, 3, and the word behind it keeps its 9. Of the
// three image buffers, channels 0 and 1 are emptied because max_fifo_rchan is 2.
TEST_F(StartTest, FifoImageStartPresetsThePageAndFreesTheMcsImages) {
  fifo_image_mode = 1;
  offset_value = 3;
  max_fifo_rchan = 2;
  mcs_img_buffer[0] = {std::vector<uint16_t>(8, 1), std::vector<uint16_t>(8, 1),
                       std::vector<uint16_t>(8, 1)};
  for (auto& w : tpx_buf[0]) w = 9;
  system_status = STAT_STOP;
  EXPECT_EQ(set_status(STAT_RUN), 1);
  EXPECT_EQ(std::count(tpx_buf[0].begin(), tpx_buf[0].begin() + page_length, 3),
            static_cast<long>(page_length));
  EXPECT_EQ(tpx_buf[0][page_length], 9);
  EXPECT_TRUE(mcs_img_buffer[0][0].empty());
  EXPECT_TRUE(mcs_img_buffer[0][1].empty());
  EXPECT_EQ(mcs_img_buffer[0][2].size(), 8u);  // beyond the routing channels of the run
  fifo_image_mode = 0;
  offset_value = 0;
}

// The start discards whatever lock is left over and makes a new one only when both TDCs run and
// photon files are written, so the last two rows end with a handle of 0.
TEST_F(StartTest, EvtPhotonStreamStartRenewsTheAnalysisLock) {
  const struct {
    const char* name;
    int32_t bank;
    int32_t autosave;
    bool want_lock;
  } kCases[] = {{"both TDCs with photon files", 6, 1, true},
                {"one TDC", 1, 1, false},
                {"no photon files", 6, 0, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    (void)TPX_stop_measurement(0);
    evt_module = 121;
    evt_hard_hist = 0;
    fifo_mode = 1;
    fifo_type = 1;
    mem_bank = c.bank;
    fifo_autosave = c.autosave;
    int old = 0;
    ASSERT_EQ(plat::threads::lock_new(&old), plat::threads::kOk);
    evt_thread_lock = old;
    system_status = STAT_STOP;
    EXPECT_EQ(set_status(STAT_RUN), 1);
    // A handle that can no longer be discarded shows that the start has already done it.
    EXPECT_NE(plat::threads::lock_discard(old), plat::threads::kOk);  // discarded by the start
    EXPECT_EQ(evt_thread_lock != 0, c.want_lock);
    EXPECT_EQ(no_diff_lists_files, 0);
    // The new lock is the test's to discard, and the handle is zeroed so that the next row does
    // not meet a dead one.
    if (evt_thread_lock != 0) (void)plat::threads::lock_discard(evt_thread_lock);
    evt_thread_lock = 0;
  }
  evt_module = 0;
  fifo_mode = 0;
  fifo_type = 0;
  mem_bank = 0;
}

}  // namespace
}  // namespace tpxm_test
