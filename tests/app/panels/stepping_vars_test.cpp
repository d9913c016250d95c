/*
 * Checks how init_MTR_variables turns the library's record into the program's stepping variables,
 * and how display_short_name cuts a path down to a file name. The stepping tests write use_mot,
 * use_dev, turns and steps straight into mtrdata, call the function and read the globals it sets,
 * so no configuration file takes part. Those globals and mtrdata outlive a test, which is why the
 * fixture resets the library on both sides.
 */
#include "app/panels/stepping_vars.h"

#include <gtest/gtest.h>

#include <string>

#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"
#include "app/scanner/step_device.h"
#include "mtr/mtr_capi.h"
#include "mtr/mtr_library.h"
#include "platform/ui/ui.h"
#include "tests/app/support/parameter_sets_fixture.h"

namespace panels_test {
namespace {

using namespace tpxm;

// The library and the mode are reset after the base SetUp and before the base TearDown, so the
// parameter sets exist whenever this fixture's own state changes.
class SteppingVars : public tpxm_test::ParamSetsTest {
 protected:
  void SetUp() override {
    ParamSetsTest::SetUp();
    mtr::library_reset();
    meas_mode = 0;
  }
  void TearDown() override {
    mtr::library_reset();
    meas_mode = 0;
    ParamSetsTest::TearDown();
  }
  static void external_stepping(int on) {
    parameter_value v{};
    v.i = on;
    ASSERT_EQ(set_parameter(syst_params, SP_EXTST, v), 0);
  }
  // The library's record as a configuration leaves it: two devices, two motors.
  static void configure(uint8_t motors, uint8_t device) {
    mtrdata.use_mot = motors;
    mtrdata.use_dev = device;
    mtrdata.device[0].turn_incr = 0.5f;
    mtrdata.device[1].turn_incr = 2.0f;
    mtrdata.motor[0].steps = 200;
    mtrdata.motor[1].steps = 400;
  }
};

// Both masks give bit 1 to index 0 and bit 2 to index 1. With both motors present (3) motor 0 is
// taken, whichever device is used; with none (0) the motor index follows the device. Device mask 3
// names no single device and counts as none. For masks 1 and 2 the increment is 2.0 / 200 = 0.01.
TEST_F(SteppingVars, MotorAndDeviceFollowTheUsedMasks) {
  external_stepping(1);
  const struct {
    uint8_t motors, device;
    int use_motor;
    int device_index;   // -1: no device
    float increment;
    int monochr;
  } kCases[] = {
      {0, 1, 0, 0, 0.5f / 200, 0}, {0, 2, 1, 1, 2.0f / 400, 0}, {1, 1, 0, 0, 0.5f / 200, 1},
      {1, 2, 0, 1, 2.0f / 200, 1}, {2, 1, 1, 0, 0.5f / 400, 1}, {2, 2, 1, 1, 2.0f / 400, 1},
      {3, 1, 0, 0, 0.5f / 200, 1}, {3, 2, 0, 1, 2.0f / 200, 1},
      // no device: no record and no increment; motor from the mask alone
      {1, 0, 0, -1, 0.0f, 1},      {0, 0, 0, -1, 0.0f, 0},      {2, 3, 1, -1, 0.0f, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.motors) + " / " + std::to_string(c.device));
    configure(c.motors, c.device);
    (void)init_MTR_variables();
    EXPECT_EQ(use_motor, c.use_motor);
    EXPECT_EQ(step_motor, &mtrdata.motor[c.use_motor]);
    EXPECT_EQ(step_device, c.device_index < 0 ? nullptr : &mtrdata.device[c.device_index]);
    EXPECT_FLOAT_EQ(step_increment, c.increment);
    EXPECT_EQ(use_monochr, c.monochr);
  }
}

TEST_F(SteppingVars, HalfAUnitPerTurnOf200StepsIsAQuarterHundredthPerStep) {
  external_stepping(1);
  configure(1, 1);
  (void)init_MTR_variables();
  EXPECT_FLOAT_EQ(step_increment, 0.0025f);
  // a motor without steps gives no increment rather than a division by zero
  mtrdata.motor[0].steps = 0;
  (void)init_MTR_variables();
  EXPECT_EQ(step_increment, 0.0f);
}

TEST_F(SteppingVars, SteppingIsUsedInTheSequenceModesOnly) {
  external_stepping(1);
  configure(1, 1);
  for (int mode = 0; mode <= 15; ++mode) {
    SCOPED_TRACE(mode);
    meas_mode = mode;
    (void)init_MTR_variables();
    EXPECT_EQ(stepping_used, mode == 2 || mode == 5 || mode == 8 ? 1 : 0);
  }
  // a stepped system parameter counts without a motor
  configure(0, 1);
  // A global that this test sets itself; it goes back to 0 at the end so that later tests do not
  // count as stepping a parameter.
  stepping_para_id = 1;
  meas_mode = 5;
  (void)init_MTR_variables();
  EXPECT_EQ(use_monochr, 0);
  EXPECT_EQ(stepping_used, 1);
  stepping_para_id = 0;
}

TEST_F(SteppingVars, ExternalSteppingOffKeepsTheDeviceVariables) {
  external_stepping(1);
  configure(3, 2);
  meas_mode = 2;
  (void)init_MTR_variables();
  ASSERT_EQ(stepping_used, 1);
  const auto* device = step_device;
  const auto* motor = step_motor;
  const float incr = step_increment;

  external_stepping(0);
  // Device 1 was in use; had the function asked again, step_device would now point to device 0 and
  // the comparison below would fail.
  mtrdata.use_dev = 1;  // what the library would report is not asked for
  EXPECT_EQ(init_MTR_variables(), 0);
  EXPECT_EQ(use_monochr, 0);
  EXPECT_EQ(stepping_used, 0);
  EXPECT_EQ(step_device, device);
  EXPECT_EQ(step_motor, motor);
  EXPECT_EQ(step_increment, incr);
  EXPECT_EQ(use_motor, 0);
}

// Both slash and backslash separate directories, whatever the platform, and a path that ends in a
// separator has an empty name.
TEST(ShortName, ShowsNameAndExtensionInLowerCase) {
  namespace ui = plat::ui;
  ui::reset();
  const int panel = ui::new_panel(0, "names", 0, 0, 100, 300);
  const int ctrl = ui::new_ctrl(panel, ui::ControlType::kString, "name", 10, 10);
  const struct {
    const char* path;
    const char* shown;
  } kCases[] = {
      {"/data/Run_07/SAMPLE_A.WFX", "sample_a.wfx"},
      {"C:\\Data\\Cells\\Decay1.Tpx", "decay1.tpx"},
      {"/data/noext", "noext"},
      {"plain.set", "plain.set"},
      {"/data/dir/", ""},
      {"", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    display_short_name(panel, ctrl, c.path);
    std::string text;
    ASSERT_EQ(ui::get_ctrl_val(panel, ctrl, &text), 0);
    EXPECT_EQ(text, c.shown);
  }
  ui::reset();
}

}  // namespace
}  // namespace panels_test
