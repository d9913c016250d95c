// A histogram measurement as the operator runs it, in simulation: Start from the menu bar, the
// ticks of timer control 76 delivered by the event loop on the fake clock, Stop from the menu
// bar, and the end-of-run work on the next tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/measure/cycle_results.h"
#include "app/measure/measurement_file_names.h"
#include "tests/app/measure/tick_fixture.h"

namespace tpxm_test {
namespace {

using namespace tpxm;
namespace ui = plat::ui;

class OperatorRun : public TickTest {
 protected:
  // Idle, collections of `seconds` that end by their time, the end-of-run beep switched on.
  static void idle_with_timed_collections(float seconds) {
    col_time = seconds;
    dis_time = 100.0f;
    rep_time = 0.0f;
    stop_on_time = 1;
    system_status = STAT_IDLE;
    AppAttr.misc_flags = 1;
  }
};

TEST_F(OperatorRun, PageSteppingRunStartedTickedAndStoppedFromTheMenu) {
  // Mode 0 stepping through four pages per cycle, two cycles, each saved to its own file.
  incr_page_address = 1;
  no_of_steps = 4;
  ncx = 2;
  set_sys(SP_PAGE, 1);
  meas_page = 1;
  set_sys(SP_CYCLES, 2);
  no_of_cycles = 2;
  set_sys(SP_ASAVE, 1);
  base_spec_fname = dir_.file("run.wfx");
  idle_with_timed_collections(1.5f);
  const int beeps = ui::beep_count();

  // The question before a run of several cycle files: Start.
  responder_.act([] { (void)ui::operate_commit(ui::top_popup(), SWARN_START); });
  ASSERT_EQ(ui::operate_menu(meas_bar, MEASBAR_START), 0);
  ASSERT_EQ(system_status, STAT_RUN);
  ASSERT_EQ(measure_in_progress, 1);
  EXPECT_EQ(ctrl_int(MAIN_PAGE, ui::kAttrDimmed), 1);
  EXPECT_EQ(take_log().back(), "lock");

  // The first cycle runs to its end and is saved; the second one is under way.
  loop_until([] { return result_doubles.saves.size() == 1 && system_status == STAT_RUN; }, 400,
             0.25);
  ASSERT_EQ(result_doubles.saves.size(), 1u);
  EXPECT_EQ(result_doubles.saves[0].file_name, dir_.file("run_c1.wfx"));
  ASSERT_EQ(measure_in_progress, 1);
  ASSERT_TRUE(armed(0));

  ASSERT_EQ(ui::operate_menu(meas_bar, MEASBAR_STOP), 0);
  EXPECT_EQ(user_break, 2);
  EXPECT_FALSE(armed(0));
  EXPECT_EQ(measure_in_progress, 1);  // the end-of-run work is the tick's
  take_log();

  loop_until([] { return measure_in_progress == 0; }, 10, 0.25);
  loop_until([] { return false; }, 1, 0.25);  // the display controls come back on the next
  EXPECT_EQ(system_status, STAT_STOP);
  EXPECT_EQ(measure_in_progress, 0);
  const std::vector<std::string> log = take_log();
  ASSERT_FALSE(log.empty());
  EXPECT_NE(std::find(log.begin(), log.end(), "unlock"), log.end());
  EXPECT_EQ(ctrl_int(MAIN_PAGE, ui::kAttrDimmed), 0);
  EXPECT_EQ(ctrl_int(MAIN_PAGE, 0), meas_page);
  EXPECT_EQ(ui::beep_count(), beeps);  // stopped by the operator: no beep
  EXPECT_EQ(ui::get_sleep_policy(), norm_sleep_policy);

  // Later ticks leave the ended run alone.
  loop_until([] { return false; }, 4, 0.25);
  EXPECT_TRUE(take_log().empty());
  EXPECT_EQ(system_status, STAT_STOP);
}

TEST_F(OperatorRun, CollectionThatEndsTheRunIsShownBeforeTheEndOfRunWork) {
  // One page, one step, one cycle: the collection's end (500) reaches 400 in the same tick.
  incr_page_address = 1;
  no_of_steps = 1;
  set_sys(SP_CYCLES, 1);
  no_of_cycles = 1;
  set_sys(SP_ASAVE, 0);
  display_after_each_cycle = 1;
  idle_with_timed_collections(0.5f);
  const int beeps = ui::beep_count();
  ASSERT_EQ(ui::operate_menu(meas_bar, MEASBAR_START), 0);
  ASSERT_EQ(system_status, STAT_RUN);
  take_log();
  // The tick that finds the collection ended shows it, ends the run and unlocks.
  int16_t before = system_status;
  for (int i = 0; i < 40 && measure_in_progress != 0; ++i) {
    clock_.advance(0.1);
    before = system_status;
    (void)ui::process_system_events();
  }
  EXPECT_EQ(before, STAT_RUN);
  EXPECT_EQ(system_status, STAT_STOP);
  EXPECT_EQ(measure_in_progress, 0);
  const std::vector<std::string> log = take_log();
  const auto shown = std::find(log.begin(), log.end(), "display_all_traces()");
  const auto unlocked = std::find(log.begin(), log.end(), "unlock");
  ASSERT_NE(shown, log.end());
  ASSERT_NE(unlocked, log.end());
  EXPECT_LT(shown - log.begin(), unlocked - log.begin());
  // The next tick gives the display controls back and beeps: the run ended by itself.
  EXPECT_EQ(ui::beep_count(), beeps);
  clock_.advance(0.1);
  (void)ui::process_system_events();
  EXPECT_EQ(ui::beep_count(), beeps + 1);
  EXPECT_EQ(ctrl_int(MAIN_PAGE, ui::kAttrDimmed), 0);
}

}  // namespace
}  // namespace tpxm_test
