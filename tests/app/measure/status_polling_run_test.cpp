// Whole histogram measurements in simulation, started as the program starts them and driven
// by check_status on the fake clock to their end, with the files they save.
#include <gtest/gtest.h>

#include "app/measure/cycle_results.h"
#include "app/measure/scan_time.h"
#include "app/measure/status_polling.h"
#include "tests/app/measure/poll_fixture.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

class RunTest : public PollTest {
 protected:
  // A simulated collection of `seconds` that ends by its time.
  void timed(float seconds) {
    col_time = seconds;
    dis_time = 100.0f;
    rep_time = 0.0f;
    stop_on_time = 1;
  }
};

TEST_F(RunTest, PageSteppingRunSavesEachCycleWrapsThePagesAndEndsStopped) {
  incr_page_address = 1;
  no_of_steps = 4;
  // The layout's two blocks per page are two routing channels; the page is stored as the
  // setter keeps it, for the save reduces the layout to one block per page and sets it back.
  ncx = 2;
  set_sys(SP_PAGE, max_page - 1);
  meas_page = max_page - 1;  // the four pages wrap past the last one
  set_sys(SP_CYCLES, 2);
  no_of_cycles = 2;
  autosave = 1;
  spec_filename = dir_.file("run_c1.wfx");
  timed(0.5f);
  system_status = STAT_IDLE;
  ASSERT_EQ(set_status(STAT_RUN), 1);
  ASSERT_EQ(system_status, STAT_RUN);
  ASSERT_EQ(steps, 3);

  std::vector<int32_t> pages;  // the page of every collection, in order
  for (int i = 0; i < 200 && system_status != STAT_STOP; ++i) {
    clock_.advance(0.2);
    const int16_t before = system_status;
    if (tick() == STAT_RUN && before != STAT_RUN) pages.push_back(act_page);
  }
  ASSERT_EQ(system_status, STAT_STOP);
  const int32_t last = max_page - 1;
  // The first collection of each cycle starts with the run's start or the cycle's restart.
  EXPECT_EQ(pages, (std::vector<int32_t>{last, 0, 1, last - 1, last, 0, 1}));
  ASSERT_EQ(result_doubles.saves.size(), 2u);
  EXPECT_EQ(result_doubles.saves[0].file_name, dir_.file("run_c1.wfx"));
  EXPECT_EQ(result_doubles.saves[1].file_name, dir_.file("run_c2.wfx"));
  EXPECT_EQ(act_page, meas_page - 1);  // back at the first page for the next run
  EXPECT_EQ(cycles, 0);
}

TEST_F(RunTest, TimeWindowRunStaysInEndOfCollectionUntilStartContinues) {
  set_sys(SP_MODE, 8);
  meas_mode = 8;
  incr_page_address = 0;
  D2_disp_mode = 0;
  no_of_steps = 1;
  timed(0.3f);
  system_status = STAT_IDLE;
  ASSERT_EQ(set_status(STAT_RUN), 1);
  (void)run_until(STAT_END_COLL, 20, 0.2);
  ASSERT_EQ(system_status, STAT_END_COLL);
  for (int i = 0; i < 5; ++i) {
    clock_.advance(1.0);
    EXPECT_EQ(tick(), STAT_END_COLL);
  }
  EXPECT_EQ(stop_info_stored, 1);
  EXPECT_TRUE(result_doubles.saves.empty());
  // Start continues it with a new collection.
  ASSERT_EQ(set_status(STAT_RUN), 1);
  EXPECT_EQ(system_status, STAT_RUN);
  // A stop request ends it.
  (void)run_until(STAT_END_COLL, 20, 0.2);
  user_break = 2;
  EXPECT_EQ(tick(), STAT_STOP);
}


TEST_F(RunTest, StepMotorRunWaitsInThreeHundredWhileTheMotorMoves) {
  meas_mode = 5;
  incr_page_address = 1;
  no_of_steps = 3;
  step_motor_from(500.0f);
  calibrate_at(500.0f);
  set_sys(SP_WL_STE, 0.5);
  timed(0.5f);
  system_status = STAT_IDLE;
  ASSERT_EQ(set_status(STAT_RUN), 1);
  ASSERT_EQ(system_status, STAT_RUN);

  std::vector<int16_t> seen;
  std::vector<float> positions;  // where the motor stood at each collection's start
  for (int i = 0; i < 4000 && system_status != STAT_STOP; ++i) {
    clock_.advance(0.05);
    // The device panel's poll follows the motor.
    if (stepping_in_progress != 0) {
      float pos = 0.0f;
      stepping_in_progress = MTR_test_if_stepping(0, &pos) > 0 ? 1 : 0;
      step_motor->position = pos;
    }
    const int16_t before = system_status;
    seen.push_back(tick());
    if (before == STAT_WAIT_POS && system_status == STAT_RUN) positions.push_back(step_motor->position);
  }
  ASSERT_EQ(system_status, STAT_STOP);
  EXPECT_GT(count(seen, STAT_WAIT_POS), 2);  // waited for each move, tick after tick
  ASSERT_EQ(positions.size(), 2u);
  EXPECT_NEAR(positions[0], 500.5f, 0.05f);
  EXPECT_NEAR(positions[1], 501.0f, 0.05f);
}


TEST_F(RunTest, ModuleScanWaitsInThreeThirtyForTheFlybackBetweenFrames) {
  meas_mode = 10;
  scan_mode = 1;
  scan_module = 1;
  big_mem_module = 4;  // a scan of several frames
  no_of_steps = 2;
  timed(0.001f);  // the pixel time
  scan_x = scan_y = 4;
  set_sys(SP_FLB_X, 2);
  set_sys(SP_FLB_Y, 2);
  calc_scan_time();
  ASSERT_GT(flyback_time, 0.0f);
  ASSERT_GT(scan_time, 0.0f);
  system_status = STAT_IDLE;
  ASSERT_EQ(set_status(STAT_RUN), 1);
  ASSERT_EQ(steps, 1);

  const double step = 0.001;
  int flyback_ticks = 0;
  for (int i = 0; i < 200000 && system_status != STAT_STOP; ++i) {
    clock_.advance(step);
    if (tick() == STAT_WAIT_FLYBACK) ++flyback_ticks;
  }
  ASSERT_EQ(system_status, STAT_STOP);
  // One flyback between the two frames, as long as the scan timing gives it.
  EXPECT_NEAR(flyback_ticks * step, flyback_time, 0.0015);
  EXPECT_FLOAT_EQ(flyback_time, 0.014f);  // (4 + 2) x 2 + 2 pixel times
}

}  // namespace
}  // namespace tpxm_test
