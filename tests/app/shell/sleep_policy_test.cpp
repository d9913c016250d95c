// Sleep policy: policies and timer intervals from "PR_SLEEP", the panel's rings, a change while
// measuring, and a panel file without the panel.
#include "app/measure/main_panel_dispatch.h"
#include "tests/app/shell/panel_fixture.h"
#include "uir/tpx_meas.h"

namespace {

using namespace tpxm;
namespace ui = plat::ui;

// Loads the main panel because the policy also sets the interval of that panel's timer. Tests set
// PR_SLEEP, apply it and compare the two policy variables, the policy in force in the user
// interface and the timer interval.
class SleepTest : public shell_test::PanelTest {
 protected:
  SleepTest() {
    register_sleep_callbacks();
    register_main_panel_callbacks();
    meas_panel = ui::load_panel(0, kMeasPanelFile, MAIN);
    EXPECT_GT(meas_panel, 0);
  }
  void set_sleep(int v) {
    parameter_value p{};
    p.i = v;
    ASSERT_EQ(set_parameter(prog_params, PR_SLEEP, p), 0);
  }
  double timer_interval() {
    // Starts at a value that none of the tests expects, so a failed read cannot pass for an
    // interval of 0.
    double d = -1;
    EXPECT_EQ(ui::get_ctrl_attr(meas_panel, MAIN_TIMER, ui::kAttrInterval, &d), 0);
    return d;
  }
};

TEST_F(SleepTest, ParameterGivesPoliciesAndIntervals) {
  // The parameter packs both policies as 4 * idle + measuring: 9 is 4 * 2 + 1, giving idle 2 and
  // measuring 1, and 13 is 4 * 3 + 1. The row order matters, since 8 has measuring part 0 and
  // keeps the 1 left by the row before it.
  const struct {
    int value;
    int norm, meas;
    double idle_interval, meas_interval;
  } kCases[] = {
      {5, 1, 1, 0.0, 0.0}, {9, 2, 1, 0.1, 0.0}, {15, 3, 3, 0.5, 0.2},
      {13, 3, 1, 0.5, 0.0},
      {8, 2, 1, 0.1, 0.0},   // measuring part 0: the previous measuring policy stays
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    set_sleep(c.value);
    measure_in_progress = 0;
    apply_sleep_policy(0);
    EXPECT_EQ(norm_sleep_policy, c.norm);
    EXPECT_EQ(meas_sleep_policy, c.meas);
    EXPECT_EQ(ui::get_sleep_policy(), c.norm);
    EXPECT_EQ(timer_interval(), c.idle_interval);
    measure_in_progress = 1;
    apply_sleep_policy(meas_sleep_policy);
    EXPECT_EQ(ui::get_sleep_policy(), c.meas);
    EXPECT_EQ(timer_interval(), c.meas_interval);
  }
}

TEST_F(SleepTest, VeryFirstCallWithBadPartsLeavesZero) {
  // 8 is 4 * 2 + 0. No earlier call has left a measuring policy to keep, so it stays 0, while the
  // valid idle part is still taken.
  set_sleep(8);   // measuring part 0
  apply_sleep_policy(0);
  EXPECT_EQ(meas_sleep_policy, 0);
  EXPECT_EQ(meas_tick_interval, 0.0);
  EXPECT_EQ(norm_sleep_policy, 2);
}

TEST_F(SleepTest, RingsCommitAndIdleChangeWaitsForTheMeasurementEnd) {
  set_sleep(9);
  apply_sleep_policy(0);
  InitSleepCallback(0, 0, nullptr, 0);
  ASSERT_GT(sleep_panel, 0);
  int v = 0;
  ASSERT_EQ(ui::get_ctrl_val(sleep_panel, SLEEP_IDLE, &v), 0);
  EXPECT_EQ(v, 2);
  ASSERT_EQ(ui::operate_value(sleep_panel, SLEEP_MEAS, 3), 0);
  // The measuring ring replaces just its own part: 4 * 2 + 3 = 11.
  EXPECT_EQ(read_parameter(prog_params, PR_SLEEP).i, 11);
  EXPECT_EQ(meas_sleep_policy, 3);
  EXPECT_EQ(timer_interval(), 0.1);   // idle: unchanged
  // A measurement runs; the idle ring changes only what applies at its end.
  measure_in_progress = 1;
  apply_sleep_policy(meas_sleep_policy);
  ASSERT_EQ(ui::operate_value(sleep_panel, SLEEP_IDLE, 1), 0);
  // Idle 1 with measuring 3 gives 4 * 1 + 3 = 7. It is stored at once, although the running
  // measurement keeps policy 3 and its 0.2 interval.
  EXPECT_EQ(read_parameter(prog_params, PR_SLEEP).i, 7);
  EXPECT_EQ(ui::get_sleep_policy(), 3);
  EXPECT_EQ(timer_interval(), 0.2);
  measure_in_progress = 0;
  apply_sleep_policy(norm_sleep_policy);
  EXPECT_EQ(ui::get_sleep_policy(), 1);
  EXPECT_EQ(timer_interval(), 0.0);
  // Close hides; opening again refills and shows; the title goes through the frame.
  ASSERT_EQ(ui::operate_commit(sleep_panel, SLEEP_CLOSE), 0);
  int visible = 1;
  ASSERT_EQ(ui::get_panel_attr(sleep_panel, ui::kAttrVisible, &visible), 0);
  EXPECT_EQ(visible, 0);
  // Closing hides the panel and keeps it loaded, so opening it again must give the same handle.
  const int handle = sleep_panel;
  InitSleepCallback(0, 0, nullptr, 0);
  EXPECT_EQ(sleep_panel, handle);
  ASSERT_EQ(ui::get_ctrl_val(sleep_panel, SLEEP_IDLE, &v), 0);
  EXPECT_EQ(v, 1);
  std::string title;
  ASSERT_EQ(ui::get_panel_attr(sleep_panel, ui::kAttrTitle, &title), 0);
  EXPECT_TRUE(title.ends_with("Set Sleep Policy")) << title;
  print_sel_panel = sleep_panel;
  ASSERT_EQ(ui::operate_close(sleep_panel), 0);
  EXPECT_EQ(print_sel_panel, 0);   // printing forgot the closed panel
}

TEST_F(SleepTest, PanelThatCannotLoadGivesAPopup) {
  ui::set_panel_dir(dir.path());   // no panel file there
  InitSleepCallback(0, 0, nullptr, 0);
  ASSERT_EQ(responder.shown().size(), 1u);
  EXPECT_EQ(responder.shown()[0].title, "Error");
  // The comparison is exact, so the space at the end belongs to the expected text.
  EXPECT_EQ(responder.shown()[0].text, "Cannot load panel SLEEP ");
  // The failed load leaves a negative value here, which is not a panel handle.
  EXPECT_LT(sleep_panel, 0);
}

}  // namespace
