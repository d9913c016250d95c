// The stepping device over the simulated step-motor library: its initialisation and the
// answers to the library's failures, the scan range fitted to the device, and the action
// panel's manual moves.
#include "app/scanner/step_device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/measure/meas_codes.h"
#include "app/measure/meas_layout.h"
#include "app/measure/main_panel_dispatch.h"
#include "app/measure/measure_state.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_lifecycle.h"
#include "mtr/mtr_capi.h"
#include "mtr/mtr_library.h"
#include "tests/app/panels/step_device_fixture.h"
#include "tests/app/support/mtr_config.h"
#include "tests/app/support/panel_checks.h"
#include "uir/tpx_meas.h"

namespace panels_test {
namespace {

using namespace tpxm;
using tpxm_test::mtr_config_text;

// Each row runs as a program of its own: the faults and the operator's answers are laid out first,
// then one init_MTR_device call has to work through them. Compared afterwards are the SP_EXTST
// switch, the library's init marker, mtr_was_used and the popup texts in order. A row ending in 1
// and true holds a device, simulated or forced; one ending in 0 and false has stepping switched
// off.
TEST_F(StepDeviceTest, InitialisationAnswersEachFailureOfTheLibrary) {
  const std::string with_motor = mtr_config_text();
  const std::string hardware_motor = mtr_config_text("mode = 0\r\nuse_mot = 1\r\nuse_dev = 1\r\n");
  const std::string hardware_scale =
      mtr_config_text("mode = 0\r\nuse_mot = 0\r\nuse_dev = 1\r\n", "steps = 10\r\n",
                      "min = -50\r\nmax = 50\r\nturn_incr = 10\r\nunit = mV\r\nscale = CFD_LL\r\n");
  const struct Row {
    const char* name;
    std::string text;     // the configuration; empty: a file that is not there
    // Zero injects nothing, so a row with two zeros gets its code from the file or its text.
    // init_fault meets the first attempt, forced_fault the one after Force Use: with -21 and 0 the
    // forced attempt no longer reports -21, and the second popup carries the text of -6.
    int16_t init_fault, forced_fault;
    std::vector<int> answers;  // the operator's buttons, in order
    int on_hardware;
    int ext_after;
    bool held_after;
    std::vector<std::string> warnings;  // texts of the step-motor popups
  } rows[] = {
      {"-1 no file", "", 0, 0, {}, 0, 0, false, {mtr_text(-1)}},
      {"-2 no tag line", "garbage\r\n", 0, 0, {}, 0, 0, false, {mtr_text(-2)}},
      {"-3 bad value", mtr_config_text("mode = 690\r\nuse_mot = 1\r\nuse_dev = 1\r\n", "steps = x\r\n"),
       0, 0, {}, 0, 0, false, {}},
      {"-4 unreadable", with_motor, -4, 0, {}, 0, 0, false, {mtr_text(-4)}},
      {"-6 in simulation: the simulated card", hardware_motor, 0, 0, {}, 0, 1, true, {}},
      {"-6 on hardware with a motor: off", hardware_motor, 0, 0, {}, 1, 0, false, {mtr_text(-6)}},
      {"-6 on hardware without a motor: the simulated card", hardware_scale, 0, 0, {}, 1, 1, true, {}},
      {"-21 cancelled: the simulated card", with_motor, -21, 0, {kCancel}, 0, 1, true, {mtr_text(-21)}},
      {"-21 forced, no hardware found: the simulated card", with_motor, -21, 0, {kForceUse, kCancel},
       0, 1, true, {mtr_text(-21), mtr_text(-6)}},
      {"-24 forced twice: kept despite the checksum", with_motor, -24, -24, {kForceUse, kForceUse},
       0, 1, true, {mtr_text(-24), mtr_text(-24)}},
      {"-24 forced, then cancelled: the simulated card", with_motor, -24, -24, {kForceUse, kCancel},
       0, 1, true, {mtr_text(-24), mtr_text(-24)}},
      {"-24 cancelled on hardware: off, shown again", with_motor, -24, 0, {kCancel}, 1, 0, false,
       {mtr_text(-24), mtr_text(-24)}},
      {"-21 cancelled on hardware: off, shown once", with_motor, -21, 0, {kCancel}, 1, 0, false,
       {mtr_text(-21)}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // This has to be a named object: a temporary would be destroyed at the end of the statement,
    // not at the end of the row. start_case comes after it, so that the stepping mode and scan
    // values it sets are those the initialisation finds.
    const tpxm_test::FreshProgram fresh_row;
    start_case();
    hardware = r.on_hardware;
    for (const int a : r.answers) responder.answer(a);
    const std::string path = r.text.empty() ? dir_.file("missing.cfg")
                                            : tpxm_test::write_mtr_config(dir_, r.text);
    mtr::sim_faults.init = r.init_fault;
    mtr::sim_faults.forced_mode = r.forced_fault;
    init_MTR_device(path.c_str());
    EXPECT_EQ(ext(), r.ext_after);
    EXPECT_EQ(held(), r.held_after);
    // ext_after can stand for mtr_was_used too, because in these rows a device that stays switched
    // on has also been taken. The -14 case in the next test breaks that link: there the switch
    // stays 1 and mtr_was_used is 0.
    EXPECT_EQ(mtr_was_used, r.ext_after);
    std::vector<std::string> warnings;
    // rfind with position 0 can match at the very start only, so this is a prefix test; substr(8)
    // then drops the 8 characters of "Warning|".
    for (const std::string& p : popups())
      if (p.rfind("Warning|", 0) == 0) warnings.push_back(p.substr(8));
    if (std::string(r.name) != "-3 bad value") {
      EXPECT_EQ(warnings, r.warnings);
    } else {
      EXPECT_EQ(warnings.size(), 1u);  // the text names the key
    }
    // An answer left over means that an expected popup did not come up, which the texts alone
    // would not show for the -3 row.
    EXPECT_EQ(responder.pending_answers(), 0u);
    // the button of the popup: Force Use only for the two codes that allow it
    for (const auto& shown : responder.shown()) {
      if (shown.title != "Warning") continue;
      // Answers number the buttons from 1, so kForceUse is 2, while this vector counts from 0 and
      // has the same button at index 1. The size test comes first because a popup with one button
      // has no such element.
      EXPECT_EQ(shown.buttons.size() > 1 && shown.buttons[1] == "Force Use",
                  shown.text == mtr_text(-21) || shown.text == mtr_text(-24));
    }
    hardware = 0;
  }
}

// Two cases in which init must change nothing: a move still in progress (-14), which is reported,
// and can_init_mtr at 0, which is silent. The second check expects no popup although the first
// init raised one, so popups() returns those shown since its last call.
TEST_F(StepDeviceTest, MoveInProgressAndAClearedGuardLeaveEverythingAsItWas) {
  mtr::sim_faults.init = -14;
  init();
  EXPECT_EQ(popups(), std::vector<std::string>{"Warning|" + mtr_text(-14)});
  EXPECT_EQ(ext(), 1);            // nothing switched off
  EXPECT_EQ(mtr_was_used, 0);     // and nothing taken
  EXPECT_EQ(step_device, nullptr);

  // The test does not withdraw the -14 fault, so a second popup with that text would show that the
  // guard had let the call through to the library.
  can_init_mtr = 0;
  init();
  EXPECT_FALSE(held());
  EXPECT_TRUE(popups().empty());
  can_init_mtr = 1;
}

// Both rows initialise without an injected fault and are turned down for what the configuration
// describes. Without a motor section the steps per turn are 0, so there is no increment to build a
// grid on.
TEST_F(StepDeviceTest, NoStepGridOrNoDeviceSwitchesTheDeviceOff) {
  const struct {
    const char* name;
    std::string text;
    const char* message;
  } rows[] = {
      {"no motor section: 0 steps", mtr_config_text("mode = 690\r\nuse_mot = 0\r\nuse_dev = 1\r\n", ""),
       "No motor connected to the step motor device"},
      {"no device", mtr_config_text("mode = 690\r\nuse_mot = 1\r\nuse_dev = 0\r\n"),
       "Step motor device not found"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const tpxm_test::FreshProgram fresh_row;
    start_case();
    init(r.text);
    EXPECT_EQ(ext(), 0);
    EXPECT_FALSE(held());
    EXPECT_EQ(mtr_was_used, 0);
    const std::vector<std::string> shown = popups();
    // This must be an ASSERT: with no popup, shown[0] below would read past the end of an empty
    // vector.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find(r.message), std::string::npos) << shown[0];
  }
}

// One increment is turn_incr / steps = 10 / 1000 = 0.01, and a scan of n steps spans n - 1 step
// widths. So 81 steps of 5 need 80 * 5 = 400, just the width of 400 to 800, while 101 need 500 and
// fall back to one increment, ending at 400 + 100 * 0.01 = 401. From 600 the 81 steps would end at
// 1000, so the start drops to 400 and the step to 0.01, ending at 400.8.
TEST_F(StepDeviceTest, RangeIsFittedToTheDeviceOnItsGrid) {
  const struct {
    const char* name;
    const char* device;  // min and max
    int steps;
    float start, step;
    float start_after, step_after, stop_after;
  } rows[] = {
      {"0.9 increments above the grid cut down", "min = 400\r\nmax = 800\r\n", 2, 400.009f, 1.0f,
       400.0f, 1.0f, 401.0f},
      {"0.995 increments above the grid rounded up", "min = 400\r\nmax = 800\r\n", 2, 400.00995f, 1.0f,
       400.01f, 1.0f, 401.01f},
      {"81 steps of 5 fit exactly", "min = 400\r\nmax = 800\r\n", 81, 400.0f, 5.0f, 400.0f, 5.0f, 800.0f},
      {"101 steps of 5 do not: one increment", "min = 400\r\nmax = 800\r\n", 101, 400.0f, 5.0f, 400.0f,
       0.01f, 401.0f},
      {"a start too high: from the low end", "min = 400\r\nmax = 800\r\n", 81, 600.0f, 5.0f, 400.0f,
       0.01f, 400.8f},
      {"max below min: the swapped range", "min = 800\r\nmax = 400\r\n", 81, 300.0f, 5.0f, 400.0f, 5.0f,
       800.0f},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const tpxm_test::FreshProgram fresh_row;
    start_case();
    no_of_steps = r.steps;
    set_f(SP_WL_STA, r.start);
    set_f(SP_WL_STE, r.step);
    init(mtr_config_text("mode = 690\r\nuse_mot = 1\r\nuse_dev = 1\r\n",
                         "min_lim = 1\r\nmax_lim = 1\r\nsteps = 1000\r\n",
                         std::string(r.device) + "turn_incr = 10\r\nunit = nm\r\n"));
    EXPECT_EQ(ext(), 1);
    EXPECT_FLOAT_EQ(step_increment, 0.01f);
    // The tolerance must stay well below the 0.01 increment, or 400.00 and 400.01 in the first two
    // rows would pass for each other. It cannot shrink much either, since floats near 400 lie
    // about 0.00003 apart.
    EXPECT_NEAR(sp_f(SP_WL_STA), r.start_after, 1e-4);
    EXPECT_NEAR(sp_f(SP_WL_STE), r.step_after, 1e-4);
    EXPECT_NEAR(sp_f(SP_WL_STO), r.stop_after, 1e-3);
    EXPECT_TRUE(popups().empty());
  }
  // more steps than the device has increments
  const tpxm_test::FreshProgram fresh_tail;
  start_case();
  // 40002 steps have 40001 gaps, and even at one increment of 0.01 they need 400.01, just more
  // than the 400 between 400 and 800. No step width is left to fall back to, so the device is
  // switched off.
  no_of_steps = 40002;
  init();
  EXPECT_EQ(ext(), 0);
  EXPECT_FALSE(held());
  EXPECT_EQ(mtr_was_used, 0);
  const std::vector<std::string> shown = popups();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("Step too big for the step motor"), std::string::npos);
}

// What is stepped and whether it is stepped are settled separately: the scale name sets
// stepping_para_id, the measurement mode sets stepping_used. The row with mode 0 shows it, keeping
// SP_CFD_LL as the parameter while stepping_used is 0. With a motor stepping_para_id stays 0.
TEST_F(StepDeviceTest, ParameterScaleAndModeDecideWhatIsStepped) {
  const struct {
    const char* scale;
    int32_t mode;
    int para_id, used;
  } rows[] = {
      {"CFD_LL", kModeFtxy, SP_CFD_LL, 1}, {"CFD_ZC", kModeFtex, SP_CFD_ZC, 1},
      {"CFD_ZC", kModeFiex, SP_CFD_ZC, 1}, {"CFD_LL", 0, SP_CFD_LL, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.scale);
    const tpxm_test::FreshProgram fresh_row;
    start_case();
    meas_mode = r.mode;
    init(mtr_config_text("mode = 690\r\nuse_mot = 0\r\nuse_dev = 1\r\n", "steps = 10\r\n",
                         std::string("min = -50\r\nmax = 50\r\nturn_incr = 10\r\nscale = ") + r.scale + "\r\n"));
    EXPECT_EQ(stepping_para_id, r.para_id);
    EXPECT_EQ(stepping_used, r.used);
    EXPECT_EQ(ext(), 1);
  }
  // a motor is stepped in the stepping modes only
  for (const int32_t mode : {int32_t{kModeFtxy}, int32_t{kModeFtex}, int32_t{kModeFiex}, 0, 1}) {
    const tpxm_test::FreshProgram fresh_row;
    start_case();
    meas_mode = mode;
    init();
    EXPECT_EQ(stepping_para_id, 0);
    EXPECT_EQ(stepping_used, mode == kModeFtxy || mode == kModeFtex || mode == kModeFiex ? 1 : 0) << mode;
  }
  // a scale that names no parameter and no motor: nothing to step
  const tpxm_test::FreshProgram fresh_tail;
  start_case();
  // This motor section does give steps, 10 per turn of 10, so the refusal comes from the scale
  // name and use_mot = 0, not from a missing increment as in the test of the device without a step
  // grid.
  init(mtr_config_text("mode = 690\r\nuse_mot = 0\r\nuse_dev = 1\r\n", "steps = 10\r\n",
                       "min = 0\r\nmax = 50\r\nturn_incr = 10\r\nscale = Wavelength\r\n"));
  EXPECT_EQ(stepping_para_id, 0);
  EXPECT_EQ(stepping_used, 0);
  const std::vector<std::string> shown = popups();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("No motor connected"), std::string::npos);
}

// The action panel on a device initialised from a configuration.
class StepActionPanel : public StepDeviceTest {
 protected:
  // The callback toggles the panel, so act_panel_visible is put to 0 first; starting from 1 the
  // same call would hide it. A failed ASSERT here leaves this helper alone, and the calling test
  // runs on.
  void open_with(const std::string& text = mtr_config_text()) {
    init(text);
    ASSERT_EQ(ext(), 1);
    act_panel_visible = 0;
    ASSERT_EQ(InitDevActCallback(0, 0, ui::kEventCommit, nullptr, 0, 0), 0);
    ASSERT_GT(act_panel, 0);
    ASSERT_EQ(act_panel_visible, 1);
  }
  // Declaring a position tells the program where the motor stands and moves nothing. Tests that go
  // to a typed target (index 4) do this first, because Go stays dimmed for that target while the
  // position is unknown.
  void declare(double position) { ASSERT_EQ(ui::operate_value(act_panel, STEP_POSITION, position), 0); }
  void target(int idx) { ASSERT_EQ(ui::operate_value(act_panel, goto_ctrl, idx), 0); }
  // The same button starts and aborts: a commit while a move runs stops it, so a test must let a
  // move end before calling go() for a new one.
  void go() { ASSERT_EQ(ui::operate_commit(act_panel, STEP_GO), 0); }
  std::string button() const {
    std::string label;
    EXPECT_EQ(ui::get_ctrl_attr(act_panel, STEP_GO, ui::kAttrLabelText, &label), 0);
    return label;
  }
  int ring_items() const {
    int n = 0;
    EXPECT_EQ(ui::get_num_list_items(act_panel, goto_ctrl, &n), 0);
    return n;
  }
  int mode_of(int ctrl) const { return attr(act_panel, ctrl, ui::kAttrCtrlMode); }
};

// The ring has five fixed targets and one more for each limit switch. In the row with 6 entries
// index 5 exists, yet a saved 5 is still reset to 0, so a check against the length of the ring
// would not be enough. The ring in use is the one in goto_ctrl; STEP_GOTO is hidden.
TEST_F(StepActionPanel, LimitTargetsOnlyForTheSwitchesTheMotorHas) {
  const struct {
    const char* lims;
    int items;
  } rows[] = {{"min_lim = 0\r\nmax_lim = 0\r\n", 5}, {"min_lim = 1\r\nmax_lim = 0\r\n", 6},
              {"min_lim = 1\r\nmax_lim = 1\r\n", 7}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.lims);
    const tpxm_test::FreshProgram fresh_row;
    start_case();
    goto_idx = 5;
    open_with(mtr_config_text("mode = 690\r\nuse_mot = 1\r\nuse_dev = 1\r\n",
                              std::string(r.lims) + "steps = 1000\r\n"));
    EXPECT_EQ(ring_items(), r.items);
    EXPECT_EQ(goto_idx, r.items == 7 ? 5 : 0);  // a saved upper-limit target without its switch
    tpxm_test::expect_looks(act_panel, {{goto_ctrl, tpxm_test::kShown}, {STEP_GOTO, tpxm_test::kHidden}});
  }
}

TEST_F(StepActionPanel, UnknownPositionAllowsOnlyTheLimitTargets) {
  open_with();
  using tpxm_test::kDimmed, tpxm_test::kEnabled, tpxm_test::kShown;
  tpxm_test::expect_looks(act_panel, {{STEP_UNKNOWN, kShown}, {STEP_GO, kDimmed}});
  // Indices 5 and 6 run to a limit switch and need no starting position; targets 0 to 4 have to
  // wait until one is declared.
  for (int idx = 0; idx <= 6; ++idx) {
    SCOPED_TRACE(idx);
    target(idx);
    tpxm_test::expect_looks(act_panel, {{STEP_GO, idx >= 5 ? kEnabled : kDimmed}});
  }
  declare(500.0);
  EXPECT_FLOAT_EQ(step_motor->position, 500.0f);
  EXPECT_EQ(step_device_was_used, 1);
  tpxm_test::expect_looks(act_panel, {{STEP_UNKNOWN, tpxm_test::kHidden}, {STEP_GO, kEnabled}});
}

TEST_F(StepActionPanel, GoStartsAMoveThatAbortStops) {
  open_with();
  declare(500.0);
  target(4);
  EXPECT_EQ(mode_of(STEP_TARGET), ui::kModeHot);
  // 600.004 is not on the 0.01 grid and is taken as 600.00, the nearest point the motor can reach.
  ASSERT_EQ(ui::operate_value(act_panel, STEP_TARGET, 600.004), 0);
  EXPECT_FLOAT_EQ(new_wl, 600.0f);
  go();
  EXPECT_EQ(button(), "Abort");
  EXPECT_EQ(mode_of(goto_ctrl), ui::kModeIndicator);
  EXPECT_EQ(mode_of(STEP_POSITION), ui::kModeIndicator);
  EXPECT_EQ(mode_of(STEP_TARGET), ui::kModeIndicator);
  // The move is 100 / 0.01 = 10000 increments, and the next test counts 800 polls for 100 of them.
  // Ten polls are thus about one increment: enough to leave 500, far too few to arrive.
  for (int i = 0; i < 10; ++i) check_step_status();
  EXPECT_EQ(step_status, 1);
  go();  // Abort
  EXPECT_EQ(button(), "Go !");
  EXPECT_EQ(step_motor->stepping, 0);
  EXPECT_GT(step_motor->position, 500.0f);
  EXPECT_LT(step_motor->position, 600.0f);
  EXPECT_EQ(mode_of(goto_ctrl), ui::kModeHot);
  EXPECT_EQ(mode_of(STEP_POSITION), ui::kModeHot);
  EXPECT_TRUE(popups().empty());
}

TEST_F(StepActionPanel, HundredStepsEndAfterEightHundredPolls) {
  open_with();
  declare(500.0);
  target(4);
  ASSERT_EQ(ui::operate_value(act_panel, STEP_TARGET, 501.0), 0);
  go();  // its first poll is the move's first
  // The distance is 1 / 0.01 = 100 increments at 8 polls each. poll_until_standing leaves out the
  // poll that finds the motor at rest, so it returns 799, and the poll made inside go() is added
  // by hand.
  EXPECT_EQ(1 + poll_until_standing(), 800);
  EXPECT_FLOAT_EQ(step_motor->position, 501.0f);
  EXPECT_EQ(button(), "Go !");
  EXPECT_EQ(stepping_in_progress, 0);
}

// A limit target takes two moves, one onto the switch and one off it. stepping_to_limit is nonzero
// during the first (2 for the upper switch) and 0 in the second. step_status must not drop to 0
// between them, or the polling loop would end with the motor still on the switch.
TEST_F(StepActionPanel, LimitMoveIsFollowedByTheMoveOffTheSwitch) {
  open_with();
  target(5);
  go();
  EXPECT_EQ(popups(), std::vector<std::string>{});
  EXPECT_EQ(stepping_to_limit, 2);
  EXPECT_EQ(button(), "Abort");
  (void)poll_until_standing();
  EXPECT_EQ(stepping_to_limit, 0);
  // off the upper switch by the library's few steps, at a known position
  EXPECT_LT(step_motor->position, 800.0f);
  EXPECT_GT(step_motor->position, 799.0f);
  EXPECT_EQ(button(), "Go !");
  const float off_low = 400.0f + (800.0f - step_motor->position);  // as far off the other one
  // a switch reached at once: the move off it starts at once
  float pos = 0.0f;
  // The library is driven directly here, so the motor stands on the lower switch before the panel
  // starts its own move. Go then finds the first move already over, which is why stepping_to_limit
  // is 0 while the button still reads Abort.
  ASSERT_EQ(MTR_step_to_limit(0, 0), 0);
  while (MTR_test_if_stepping(0, &pos) == 1) {}
  ASSERT_FLOAT_EQ(pos, 400.0f);
  target(6);
  go();
  EXPECT_EQ(stepping_to_limit, 0);
  EXPECT_EQ(button(), "Abort");  // the step-off runs
  (void)poll_until_standing();
  EXPECT_NEAR(step_motor->position, off_low, 1e-3);
  EXPECT_TRUE(popups().empty());
}

// Tries the seven targets from both ends of the range and from 20 inside each end. With a scan
// step of 50, one step down from 420 would be 370 and one up from 780 would be 830, both outside
// 400 to 800.
TEST_F(StepActionPanel, EveryMoveStaysInsideTheDeviceRange) {
  // 1 nm per motor step keeps the moves short
  open_with(mtr_config_text("mode = 690\r\nuse_mot = 1\r\nuse_dev = 1\r\n",
                            "min_lim = 1\r\nmax_lim = 1\r\nsteps = 10\r\n"));
  // Set after the initialisation, which fits the scan step to the device itself.
  set_f(SP_WL_STE, 50.0f);
  for (const double from : {400.0, 420.0, 780.0, 800.0}) {
    for (int idx = 0; idx <= 6; ++idx) {
      SCOPED_TRACE(testing::Message() << from << " " << idx);
      // Declared anew for every target, as the move before has left the motor somewhere else.
      declare(from);
      new_wl = 900.0f;  // a target typed earlier, beyond the range
      target(idx);
      EXPECT_GE(new_wl, 400.0f);
      EXPECT_LE(new_wl, 800.0f);
      go();
      (void)poll_until_standing();
      EXPECT_GE(step_motor->position, 400.0f);
      EXPECT_LE(step_motor->position, 800.0f);
      EXPECT_TRUE(popups().empty());
    }
  }
}

// enable_act_panel(1) restores the controls according to the state of the motor: at rest they
// become operable again, during a move they stay indicators and the button stays Abort, so that
// the move can still be stopped.
TEST_F(StepActionPanel, DuringAMeasurementTheManualControlsAreLocked) {
  open_with();
  declare(500.0);
  enable_act_panel(0);
  tpxm_test::expect_looks(act_panel, {{STEP_GO, tpxm_test::kDimmed}});
  EXPECT_EQ(mode_of(goto_ctrl), ui::kModeIndicator);
  enable_act_panel(1);
  tpxm_test::expect_looks(act_panel, {{STEP_GO, tpxm_test::kEnabled}});
  EXPECT_EQ(mode_of(goto_ctrl), ui::kModeHot);
  // a running move keeps its Abort button
  target(4);
  ASSERT_EQ(ui::operate_value(act_panel, STEP_TARGET, 510.0), 0);
  go();
  enable_act_panel(1);
  EXPECT_EQ(button(), "Abort");
  EXPECT_EQ(mode_of(goto_ctrl), ui::kModeIndicator);
  // the toggle hides the panel
  ASSERT_EQ(InitDevActCallback(0, 0, ui::kEventCommit, nullptr, 0, 0), 0);
  EXPECT_EQ(act_panel_visible, 0);
}

// Uses init() and not open_with(), because here the click on the light has to open the panel. It
// appears at a fixed offset from the main panel: top 100 + 533 = 633, left 200 + 51 = 251. Hiding
// does not discard it, so its attributes can still be read afterwards.
TEST_F(StepActionPanel, MainPanelsStepLightTogglesThePanelBesideIt) {
  init();
  register_main_panel_callbacks();
  meas_panel = ui::load_panel(0, kMeasPanelFile, MAIN);
  ASSERT_GT(meas_panel, 0);
  ASSERT_EQ(ui::set_panel_pos(meas_panel, 100, 200), 0);
  ASSERT_EQ(ui::operate_click(meas_panel, MAIN_STEP_ACTIVE, ui::kEventLeftClick), 0);
  ASSERT_GT(act_panel, 0);
  EXPECT_EQ(act_panel_visible, 1);
  EXPECT_EQ(panel_attr(act_panel, ui::kAttrTop), 100 + 533);
  EXPECT_EQ(panel_attr(act_panel, ui::kAttrLeft), 200 + 51);
  ASSERT_EQ(ui::operate_click(meas_panel, MAIN_STEP_ACTIVE, ui::kEventLeftClick), 0);
  EXPECT_EQ(act_panel_visible, 0);
  EXPECT_EQ(panel_attr(act_panel, ui::kAttrVisible), 0);
  // its Settings button opens the settings panel
  ASSERT_EQ(ui::operate_click(meas_panel, MAIN_STEP_ACTIVE, ui::kEventLeftClick), 0);
  ASSERT_EQ(ui::operate_commit(act_panel, STEP_SETTINGS), 0);
  EXPECT_EQ(step_visible, 1);
  EXPECT_GT(dev_panel, 0);
}

}  // namespace
}  // namespace panels_test
