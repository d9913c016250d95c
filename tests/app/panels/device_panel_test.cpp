// The settings panel of the stepping device: what it offers per mode, the configuration file
// typed, chosen from the history or browsed for, the switch, and the start and step fitted to
// the device with the question when the scan does not fit.
#include "app/panels/device_panel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/panels/spar_panel.h"
#include "app/panels/stepping_vars.h"
#include "app/params/system_setter.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_menu_commands.h"
#include "tests/app/panels/step_device_fixture.h"
#include "tests/app/support/panel_checks.h"
#include "uir/tpx_spar.h"

namespace panels_test {
namespace {

using namespace tpxm;
using tpxm_test::kDimmed, tpxm_test::kEnabled;

// Drives the panel through simulated operator input (the `ui::operate_*` calls) and compares what
// follows in the system parameters, the stepping globals, the look of the controls and the
// recorded popups. `open_with` has to run first in a test that needs a live device, because it
// goes through file, parameter, device, variables and panel in that order.
class DevicePanelTest : public StepDeviceTest {
 protected:
  // A failed ASSERT in this helper returns from the helper alone, so the calling test still runs
  // on after it.
  void open() {
    InitStepCallback(0, 0, nullptr, 0);
    ASSERT_GT(dev_panel, 0);
    ASSERT_EQ(step_visible, 1);
  }
  // Initialises the device from `name` in the test folder (the standard configuration) and
  // opens the panel.
  void open_with(const std::string& name = "mtr.cfg") {
    cfg_ = tpxm_test::write_mtr_config(dir_, tpxm_test::mtr_config_text(), name);
    parameter_value v{};
    // `std::string::copy` writes no terminator. The zeroed `v` and the byte held back by `- 1`
    // keep the stored name terminated, even when the path is too long and gets cut.
    cfg_.copy(v.s, sizeof v.s - 1);
    ASSERT_EQ(set_parameter(prog_params, PR_MTR_FN, v), 0);
    init_MTR_device(cfg_.c_str());
    (void)init_MTR_variables();
    // Stepping must be on before the panel opens, otherwise the range controls would start dimmed.
    ASSERT_EQ(ext(), 1);
    open();
  }
  static std::string mtr_file() { return read_parameter(prog_params, PR_MTR_FN).s; }
  void type(int ctrl, double v) { ASSERT_EQ(ui::operate_value(dev_panel, ctrl, v), 0); }
  std::string cfg_;
};

TEST_F(DevicePanelTest, FifoModesDimEverythingButClose) {
  open_with();
  const std::vector<int> all = {DEVICE_USE,       DEVICE_FILE_NAME, DEVICE_BROWSE,    DEVICE_START,
                                DEVICE_STOP,      DEVICE_STEP,      DEVICE_FILE_HIST, DEVICE_START_UNIT,
                                DEVICE_STOP_UNIT, DEVICE_STEP_UNIT};
  // FIFO comes first and normal mode second, so the second pass also proves that `init_dev_panel`
  // enables again what it dimmed before.
  for (const int16_t fifo : {int16_t{1}, int16_t{0}}) {
    SCOPED_TRACE(fifo);
    fifo_mode = fifo;
    init_dev_panel();
    for (const int c : all)
      tpxm_test::expect_looks(dev_panel, {{c, fifo != 0 ? kDimmed : kEnabled}});
    tpxm_test::expect_looks(dev_panel, {{DEVICE_CLOSE, kEnabled}});
  }
  EXPECT_EQ(text(dev_panel, DEVICE_FILE_NAME), "mtr.cfg");
  EXPECT_EQ(text(dev_panel, DEVICE_START_UNIT), "nm");
  EXPECT_DOUBLE_EQ(num(dev_panel, DEVICE_STOP), sp_f(SP_WL_STO));
  // stepping off: the range cannot be set
  set_sp(SP_EXTST, 0);
  // The looks are worked out in `init_dev_panel`, so it is called again after the parameter
  // changes. The file name stays enabled because choosing a file does not depend on stepping being
  // on.
  init_dev_panel();
  tpxm_test::expect_looks(dev_panel, {{DEVICE_START, kDimmed}, {DEVICE_STEP_UNIT, kDimmed},
                                      {DEVICE_FILE_NAME, kEnabled}});
}

TEST_F(DevicePanelTest, TypedNamesLieInTheLastDirectoryAndHistoryItemsAsTheyStand) {
  open_with();
  const std::string dir = dir_.path() + "/";
  EXPECT_EQ(dev_config_dir, dir);
  // The mixed case tells two rules apart: the parameter keeps `Other.CFG` for the file system,
  // while the control shows `other.cfg`.
  const std::string other = tpxm_test::write_mtr_config(dir_, tpxm_test::mtr_config_text(), "Other.CFG");
  ASSERT_EQ(ui::operate_value(dev_panel, DEVICE_FILE_NAME, std::string("Other.CFG")), 0);
  EXPECT_EQ(mtr_file(), other);  // its case kept
  EXPECT_EQ(ext(), 1);           // and the device initialised from it
  EXPECT_TRUE(held());
  EXPECT_EQ(text(dev_panel, DEVICE_FILE_NAME), "other.cfg");
  // The control shows just the bare name, so the help text has to carry the full path.
  ASSERT_EQ(dev_controlHelp->texts.size(), 1u);
  EXPECT_EQ(dev_controlHelp->texts[0], other);

  // the first file is further down the history now: taken as it stands
  int index = -1;
  std::string label;
  // The search goes by label because the position in the history is not fixed; the loop ends at
  // the first index that has no label.
  for (int i = 0; ui::get_label_from_index(dev_panel, DEVICE_FILE_HIST, i, &label) == 0; ++i)
    if (label == cfg_) index = i;
  // -1 would mean the file is missing from the history, and 0 that it still heads the list
  // although another file was taken after it.
  ASSERT_GT(index, 0);
  ASSERT_EQ(ui::operate_index(dev_panel, DEVICE_FILE_HIST, index), 0);
  EXPECT_EQ(mtr_file(), cfg_);
  EXPECT_TRUE(popups().empty());
}

TEST_F(DevicePanelTest, BrowsedFileIsTakenAndACancelChangesNothing) {
  open_with();
  const std::string other = tpxm_test::write_mtr_config(dir_, tpxm_test::mtr_config_text(), "b.cfg");
  // The answer is queued before the button is operated, since the file dialog opens and closes
  // inside that call.
  responder.answer(0);  // cancelled
  ASSERT_EQ(ui::operate_commit(dev_panel, DEVICE_BROWSE), 0);
  EXPECT_EQ(mtr_file(), cfg_);
  responder.answer(1, other);
  ASSERT_EQ(ui::operate_commit(dev_panel, DEVICE_BROWSE), 0);
  EXPECT_EQ(mtr_file(), other);
  const auto& shown = responder.shown();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back().title, "Select MTR Configuration File");
  EXPECT_EQ(shown.back().type_list, "*.cfg");
}

TEST_F(DevicePanelTest, SwitchReleasesAndTakesTheController) {
  open_with();
  // The panel for manual moves is opened first, so that switching the device off has something to
  // hide.
  ASSERT_EQ(InitDevActCallback(0, 0, ui::kEventCommit, nullptr, 0, 0), 0);
  ASSERT_EQ(act_panel_visible, 1);
  ASSERT_EQ(ui::operate_value(dev_panel, DEVICE_USE, 0), 0);
  // the manual moves go, the settings stay to switch the device on again
  EXPECT_EQ(panel_attr(dev_panel, ui::kAttrVisible), 1);
  EXPECT_EQ(panel_attr(act_panel, ui::kAttrVisible), 0);
  EXPECT_EQ(act_panel_visible, 0);
  EXPECT_EQ(ext(), 0);
  EXPECT_FALSE(held());
  EXPECT_EQ(mtr_was_used, 0);
  EXPECT_EQ(stepping_used, 0);
  tpxm_test::expect_looks(dev_panel, {{DEVICE_START, kDimmed}, {DEVICE_STEP, kDimmed}});
  // Switching on again needs no new file: the device comes back from the configuration already
  // stored.
  ASSERT_EQ(ui::operate_value(dev_panel, DEVICE_USE, 1), 0);
  EXPECT_EQ(ext(), 1);
  EXPECT_TRUE(held());
  EXPECT_EQ(stepping_used, 1);
  tpxm_test::expect_looks(dev_panel, {{DEVICE_START, kEnabled}, {DEVICE_STEP, kEnabled}});
}

// The stop follows from start + (steps - 1) * step. In the first row the scan spans 80 * 5 = 400,
// so a typed 450 would end at 850; the start falls back to 400 and the stop lands on 800. The grid
// is 0.01, so 500.004 becomes 500.00 and 500.006 becomes 500.01.
TEST_F(DevicePanelTest, StartIsPulledBackIntoTheRangeAndSnappedToTheGrid) {
  const struct {
    int steps;
    float step;
    double typed;
    float start, stop;
  } rows[] = {
      {81, 5.0f, 450.0, 400.0f, 800.0f},     // the scan's stop would pass the device's max
      {2, 1.0f, 500.004, 500.0f, 501.0f},    // between grid points: the nearer one
      {2, 1.0f, 500.006, 500.01f, 501.01f},
      {2, 1.0f, 100.0, 400.0f, 401.0f},      // below the device
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.typed);
    // Rebuilt for each row, so that the start and stop fitted in one row cannot leak into the
    // next.
    const tpxm_test::FreshProgram fresh_row;
    start_case();
    // The row's scan is set before the device and panel are opened, so the typed start is judged
    // against it.
    no_of_steps = r.steps;
    set_f(SP_WL_STE, r.step);
    open_with();
    type(DEVICE_START, r.typed);
    EXPECT_NEAR(sp_f(SP_WL_STA), r.start, 1e-4);
    EXPECT_NEAR(sp_f(SP_WL_STO), r.stop, 1e-3);
    EXPECT_NEAR(num(dev_panel, DEVICE_START), r.start, 1e-4);
    EXPECT_EQ(ui::get_active_ctrl(dev_panel), DEVICE_START);
  }
}

// The scan has two positions at first, so the stop lies one step above 400: 0.001 is raised to
// 0.01 and gives 400.01, and 2.504 is rounded to 2.50 and gives 402.5.
TEST_F(DevicePanelTest, StepTakesAtLeastOneIncrementAndAsksWhenTheScanDoesNotFit) {
  open_with();
  type(DEVICE_STEP, 0.001);
  EXPECT_NEAR(sp_f(SP_WL_STE), 0.01f, 1e-6);
  EXPECT_NEAR(sp_f(SP_WL_STO), 400.01f, 1e-3);
  type(DEVICE_STEP, 2.504);
  EXPECT_NEAR(sp_f(SP_WL_STE), 2.5f, 1e-5);
  EXPECT_NEAR(sp_f(SP_WL_STO), 402.5f, 1e-3);
  EXPECT_TRUE(popups().empty());

  // 81 positions 6 apart do not fit from 400: the operator is asked
  no_of_steps = 81;
  // With 81 positions there are 80 gaps of 6, which would end at 400 + 480 = 880, above the
  // device's 800. Answering No must bring back this step.
  const float step_before = sp_f(SP_WL_STE);
  responder.answer(2);  // No
  type(DEVICE_STEP, 6.0);
  ASSERT_EQ(popups(), std::vector<std::string>{"Warning|Too big Start pos. or Points number - Continue ?"});
  const ui::PopupRequest& asked = responder.shown().back();
  EXPECT_EQ(asked.buttons, (std::vector<std::string>{"Yes", "No"}));
  // Button 2 has both the focus and the escape key, so a careless key press keeps the device and
  // the old step.
  EXPECT_EQ(asked.focus_button, 2);
  EXPECT_EQ(asked.escape_button, 2);
  EXPECT_EQ(ext(), 1);
  EXPECT_FLOAT_EQ(sp_f(SP_WL_STE), step_before);
  responder.answer(1);  // Yes: on without the device
  type(DEVICE_STEP, 6.0);
  // One popup again, not two: `popups()` reports what came up since it was last called.
  EXPECT_EQ(popups().size(), 1u);
  EXPECT_EQ(ext(), 0);
  EXPECT_EQ(stepping_used, 0);
  tpxm_test::expect_looks(dev_panel, {{DEVICE_START, kDimmed}});
}

TEST_F(DevicePanelTest, ControlCallbackOpensAndReportsAPanelThatCannotBeLoaded) {
  init();
  EXPECT_EQ(InitDevCallback(0, 0, ui::kEventCommit, nullptr, 0, 0), 0);
  EXPECT_EQ(step_visible, 1);
  ASSERT_EQ(ui::operate_commit(dev_panel, DEVICE_CLOSE), 0);
  EXPECT_EQ(step_visible, 0);

  // After the reset the old handle is stale. Setting `dev_panel` to 0 makes the callback load the
  // panel anew, and the responder is installed again so that the error popup is recorded.
  ui::reset();
  ui::set_responder(&responder);
  dev_panel = 0;
  ui::set_panel_dir(dir_.path());  // no panel files there
  EXPECT_EQ(InitDevCallback(0, 0, ui::kEventCommit, nullptr, 0, 0), -1);
  const std::vector<std::string> shown = popups();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("Cannot load panel DEVICE"), std::string::npos) << shown[0];
}

}  // namespace
}  // namespace panels_test
