// Continuing a running measurement through the module library in simulation: the step and
// page bookkeeping, the description of image steps, the statuses that start anew, and the
// failures of a module start.
#include "app/measure/continuation.h"

#include <gtest/gtest.h>

#include <string>

#include "app/datadisplay/rate_display.h"
#include "app/datafiles/block_marking.h"
#include "app/datafiles/meas_info.h"
#include "app/measure/overflow_correction.h"
#include "app/shell/tpx_status.h"
#include "tpxlib/tpx_par_ids.h"
#include "tests/app/measure/start_fixture.h"
#include "tests/app/support/report_recorder.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

class ContinuationTest : public StartTest {
 protected:
  // A running measurement that has ended a collection (status 500), started as the program does.
  // The modules collect for 1000 s of library time, so that a slow machine does not see a
  // started module end its collection before the test looks at it.
  void running(int16_t status = STAT_END_COLL) {
    (void)TPX_stop_measurement(0);
    ASSERT_EQ(TPX_set_parameter(-1, tpx::COLLECT_TIME, 1000.0f), 0);
    system_status = STAT_IDLE;
    ASSERT_EQ(set_status(STAT_RUN), 1);
    ASSERT_EQ(TPX_stop_measurement(0), 0);
    system_status = status;
  }
};

TEST_F(ContinuationTest, PageSteppingAdvancesWrapsAndKeepsThePageAtANewCycle) {
  incr_page_address = 1;
  no_of_steps = 3;
  running();
  ASSERT_EQ(steps, 2);
  const struct {
    const char* name;
    int32_t page, incr;
    int32_t want_page;
  } kCases[] = {
      {"next page", 0, 1, 1},
      {"wraps at the last page", max_page - 1, 1, 0},
      {"first step of a new cycle", 1, 0, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    act_page = c.page;
    incr_page = c.incr;
    steps = 2;
    system_status = STAT_END_COLL;
    EXPECT_EQ(set_status(STAT_RUN), 1);
    EXPECT_EQ(act_page, c.want_page);
    EXPECT_EQ(incr_page, 1);
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(system_status, STAT_RUN);
    EXPECT_TRUE(armed(0));
    (void)TPX_stop_measurement(0);
  }
}

// A new cycle starts the stop information anew and, with the rate display on, records the
// rates read so far as its first extremes.
TEST_F(ContinuationTest, NewCycleRecordsTheRatesWhenTheyAreShown) {
  for (const int16_t shown : {int16_t{1}, int16_t{0}}) {
    SCOPED_TRACE(shown);
    no_of_steps = 1;
    running();
    disp_rates = shown;
    rates[0] = rate_values{500.0f, 50.0f, 5.0f, 0.5f};
    system_status = STAT_END_COLL;
    EXPECT_EQ(set_status(STAT_RUN), 1);
    const meas_info_block* d = m_meas_info[0][cur_meas_info_no];
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(get_meas_info_f32(d, mi::kMaxRates), shown != 0 ? 500.0f : -1.0f);
    EXPECT_EQ(get_meas_info_f32(d, mi::kMinRates + 4), shown != 0 ? 50.0f : -1.0f);
    EXPECT_EQ(get_meas_info_f32(d, mi::kMinRates + 12), -1.0f) << "0.5/s is no minimum yet";
    (void)TPX_stop_measurement(0);
  }
  disp_rates = 0;
  rates[0] = rate_values{};
}

TEST_F(ContinuationTest, OverflowCorrectionKeepsStepPageAndStopInformation) {
  incr_page_address = 1;
  no_of_steps = 3;
  running();
  steps = 3;  // a new cycle would reset the stop information
  act_page = 1;
  incr_page = 1;
  put_meas_info_u16(m_meas_info[0][cur_meas_info_no], mi::kStopFlags, 0x1234);
  correct_ovfl = 1;
  EXPECT_EQ(set_status(STAT_RUN), 1);
  EXPECT_EQ(steps, 3);
  EXPECT_EQ(act_page, 1);
  EXPECT_EQ(get_meas_info_u16(m_meas_info[0][cur_meas_info_no], mi::kStopFlags), 0x1234);
  correct_ovfl = 0;
  (void)TPX_stop_measurement(0);
  system_status = STAT_END_COLL;
  EXPECT_EQ(set_status(STAT_RUN), 1);  // the same without the correction: a new cycle
  EXPECT_EQ(steps, 2);
  EXPECT_EQ(get_meas_info_u16(m_meas_info[0][cur_meas_info_no], mi::kStopFlags), 0);
}

TEST_F(ContinuationTest, ImageStepTakesItsDescriptionOnlyWhenTheStepsAreMarked) {
  const struct {
    const char* name;
    std::vector<int16_t> numbers;  // scan_meas_info_no, empty: none
    uint16_t want;
  } kCases[] = {
      {"marked", {5, 6, 7}, 6},
      {"none", {}, 2},
      {"fewer than the steps", {5}, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    running();
    image_mode = 1;
    no_of_steps = 3;
    steps = 2;
    scan_meas_info_store = c.numbers;
    scan_meas_info_no = c.numbers.empty() ? nullptr : scan_meas_info_store.data();
    cur_meas_info_no = 2;
    EXPECT_EQ(set_status(STAT_RUN), 1);
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(cur_meas_info_no, c.want);
    scan_meas_info_no = nullptr;
    scan_meas_info_store.clear();
    image_mode = 0;
    cur_meas_info_no = 0;
  }
}

TEST_F(ContinuationTest, ModeChangeDuringTheRunStartsAnewFrom500) {
  running();
  measure_mode = 5;  // the run was started in another mode
  cycles = 3;
  r_count = 0;
  EXPECT_EQ(set_status(STAT_RUN), 1);
  EXPECT_EQ(system_status, STAT_RUN);
  EXPECT_EQ(measure_mode, meas_mode);
  EXPECT_EQ(cycles, 0);  // the whole start sequence ran
  EXPECT_TRUE(armed(0));
}

TEST_F(ContinuationTest, MotorStillAwayFrom300GoesOnWithTheContinuation) {
  step_motor_from(520.0f);
  calibrate_at(500.0f);
  no_of_steps = 2;
  running(STAT_WAIT_POS);
  wait_start_position = 1;
  steps = 1;
  EXPECT_EQ(set_status(STAT_RUN), 1);
  EXPECT_EQ(steps, 0);  // counted down: no new start
  EXPECT_EQ(wait_start_position, 1);
  EXPECT_EQ(system_status, STAT_RUN);
}

TEST_F(ContinuationTest, RepeatStoresTheRunStatusOnly) {
  running(STAT_REPEAT);
  steps = 1;
  c_count = 5;
  EXPECT_EQ(set_status(STAT_RUN), 1);
  EXPECT_EQ(system_status, STAT_RUN);
  EXPECT_EQ(steps, 1);
  EXPECT_EQ(c_count, 5);
  EXPECT_FALSE(armed(0));
}

TEST_F(ContinuationTest, StatusLineRedrawFollowsUpdateStatus) {
  for (int16_t update : {0, 1}) {
    SCOPED_TRACE(update);
    running(STAT_WAIT_FLYBACK);
    update_status = update;
    c_count = 7;
    EXPECT_EQ(set_status(STAT_RUN), 1);
    EXPECT_EQ(c_count, update != 0 ? 0xffff : 0);
    EXPECT_EQ(collection_paused, (std::array<int16_t, 4>{}));
  }
}

TEST_F(ContinuationTest, FailedModuleStartIsReportedAndEndsTheContinuation) {
  layout({0, 1});
  running();
  int32_t in_use[8] = {1, 0, 1, 1, 1, 1, 1, 1};
  ASSERT_GE(TPX_set_mode(112, 0, in_use), 0);
  ASSERT_EQ(TPX_set_parameter(0, tpx::COLLECT_TIME, 1000.0f), 0);  // the new mode's default is 10 ms
  ReportRecorder rec;
  EXPECT_EQ(set_status(STAT_RUN), 0);
  EXPECT_EQ(system_status, STAT_END_COLL);
  EXPECT_EQ(rec.reports.size(), 1u);
  EXPECT_TRUE(armed(0));  // started before slot 1 failed
}

}  // namespace
}  // namespace tpxm_test
