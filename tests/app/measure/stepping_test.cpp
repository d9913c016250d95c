// Start of stepping on a simulated step-motor controller, and the scan timing of module-driven
// scans.
#include "app/measure/stepping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/measure/measure_state.h"
#include "app/measure/scan_time.h"
#include "app/params/parameter_sets.h"
#include "app/params/system_setter.h"
#include "app/scanner/step_device.h"
#include "mtr/mtr_capi.h"
#include "mtr/mtr_library.h"
#include "platform/ui/ui.h"
#include "tests/app/measure/measure_fixture.h"
#include "tests/support/temp_dir.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

// A device from 400 to 800 nm with both limit switches and 0.01 nm motor steps, on a simulated
// PCI controller; the motor declared to stand at 500 nm.
class SteppingTest : public MeasureTest {
 protected:
  // The order matters: the motor library is reset before its configuration is loaded, and the
  // motor is calibrated only after a successful init.
  void start_case() override {
    MeasureTest::start_case();
    mtr::library_reset();
    plat::ui::set_responder(&responder_);
    const std::string cfg = dir_.file("MTR.CFG");
    // One turn is 10 nm and takes 1000 steps, which gives the 0.01 nm step; a move from 500 to
    // 500.2 nm is 20 steps.
    qd_test::write_bytes(cfg,
                         "MTR_CONFIG ; step-motor controller\r\n[MTR_BASE]\r\nmode = 690\r\n"
                         "use_mot = 1\r\nuse_dev = 1\r\n[MTR_DEVICE1]\r\nmin = 400\r\nmax = 800\r\n"
                         "turn_incr = 10\r\nunit = nm\r\nscale = Wavelength\r\n[MTR_MOTOR1]\r\n"
                         "min_lim = 1\r\nmax_lim = 1\r\nsteps = 1000\r\n");
    ASSERT_EQ(MTR_init(cfg.c_str()), 0);
    float pos = 500.0f;
    ASSERT_EQ(MTR_calibrate(0, &pos), 0);
    use_motor = 0;
    // Both pointers refer to entries in the library's own tables, so the fixture owns and frees
    // nothing here.
    step_motor = &mtrdata.motor[0];
    step_device = &mtrdata.device[0];
    step_increment = 1.0f;
  }
  void TearDown() override {
    // The ui layer holds the address of a member of this fixture, so it is detached before the
    // fixture is destroyed.
    plat::ui::set_responder(nullptr);
    mtr::library_reset();
    MeasureTest::TearDown();
  }
  // The texts of the step-motor error popups shown since the last call.
  std::vector<std::string> mtr_errors() {
    // Starts at the popup count stored by the last call and moves that mark to the end, so a
    // second call returns new errors only. Popups with other titles are passed over but count as
    // seen.
    std::vector<std::string> out;
    for (size_t i = seen_; i < responder_.shown().size(); ++i)
      if (responder_.shown()[i].title == "Warning") out.push_back(responder_.shown()[i].text);
    seen_ = responder_.shown().size();
    return out;
  }
  // Takes the wording from the library itself, so the tests can compare popups without repeating
  // any text.
  static std::string text_of(int16_t code) {
    char text[200] = {};
    EXPECT_EQ(MTR_get_error_string(code, text, sizeof text), 0);
    return text;
  }
  plat::ui::ScriptedResponder responder_;
  size_t seen_ = 0;

  // Start a move to `target` nm (goto_idx 4).
  int16_t move_to(float target) {
    new_wl = target;
    return start_stepping(4);
  }
};

TEST_F(SteppingTest, TargetsWithinATenthOfAStepStartNoMove) {
  struct Row {
    float increment, target;
    bool moves;
  };
  // The tolerance is a tenth of the size of the increment, whatever its sign: with 1.0 or -1.0 it
  // is 0.1 nm, so 0.05 stays and 0.2 moves. With an increment of 0 the tolerance is 0 too, and
  // even 0.01 nm starts a move.
  const Row rows[] = {{1.0f, 500.05f, false}, {1.0f, 500.2f, true}, {1.0f, 499.95f, false},
                      {-1.0f, 500.05f, false}, {0.0f, 500.01f, true}, {0.0f, 500.0f, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.increment << " " << r.target);
    float pos = 500.0f;
    // An earlier row may have left the motor elsewhere, for example at 500.2, so it is declared to
    // stand at 500 again.
    ASSERT_EQ(MTR_calibrate(0, &pos), 0);
    // Set beforehand, so a 0 afterwards shows that the call itself marked the device as standing.
    step_status = 1;
    step_increment = r.increment;
    EXPECT_EQ(move_to(r.target), 0);
    EXPECT_EQ(step_status, r.moves ? 1 : 0);
    EXPECT_EQ(step_motor->stepping, r.moves ? 1 : 0);
    // a started move stands once the controller has made its steps
    if (r.moves) {
      while (MTR_test_if_stepping(0, &pos) == 1) {}
      // Half a motor step is 0.005 nm; the limit is just above it.
      EXPECT_NEAR(pos, r.target, 0.006f);
    }
  }
  EXPECT_TRUE(mtr_errors().empty());
}

TEST_F(SteppingTest, StepUpAndDownGoFromThePositionByTheStep) {
  parameter_value v{};
  // The step comes from this parameter and not from the fixture's step_increment of 1.0: 500 + 2 =
  // 502.
  v.f = 2.0f;
  ASSERT_EQ(set_parameter(syst_params, SP_WL_STE, v), 0);
  EXPECT_EQ(start_stepping(0), 0);
  EXPECT_FLOAT_EQ(new_wl, 502.0f);
  EXPECT_EQ(goto_idx, 0);
  EXPECT_EQ(step_status, 1);
}

TEST_F(SteppingTest, LimitTargetsMoveToTheirSwitch) {
  EXPECT_EQ(start_stepping(5), 0);
  EXPECT_EQ(stepping_to_limit, 2);
  EXPECT_EQ(step_status, 1);
  float pos = 0.0f;
  // Polls until the first move has ended, so that the opposite limit is started from a standing
  // motor at 800 nm, the configured maximum.
  while (MTR_test_if_stepping(0, &pos) == 1) {}
  EXPECT_FLOAT_EQ(pos, 800.0f);

  EXPECT_EQ(start_stepping(6), 0);
  EXPECT_EQ(stepping_to_limit, 1);
  EXPECT_EQ(step_status, 1);
}

TEST_F(SteppingTest, FailingMoveIsShownAndTheDeviceStands) {
  MTR_activate_motor(0, 0);  // a motor switched off refuses moves
  // Both marks are set as if a limit move were under way, so the zeros below prove that the
  // failure clears them.
  stepping_to_limit = 2;
  step_status = 1;
  const int16_t r = move_to(600.0f);
  EXPECT_LT(r, 0);
  EXPECT_EQ(mtr_errors(), std::vector<std::string>{text_of(r)});
  EXPECT_EQ(step_status, 0);
  EXPECT_EQ(stepping_to_limit, 0);

  // a limit target on the same motor fails the same way and leaves no limit move behind
  EXPECT_LT(start_stepping(5), 0);
  EXPECT_EQ(stepping_to_limit, 0);
  // One entry, because the first failure was already taken by the earlier call.
  EXPECT_EQ(mtr_errors().size(), 1u);
}

TEST_F(SteppingTest, FailingPollGivesAStandingDeviceAndTheError) {
  // no move for a target outside 0..6; the poll of a library that is no longer initialised
  // fails
  mtrdata.init_marker = 0;
  step_status = 1;
  const int16_t r = start_stepping(7);
  EXPECT_LT(r, 0);
  EXPECT_EQ(step_status, 0);
  EXPECT_EQ(mtr_errors(), std::vector<std::string>{text_of(r)});
}

class ScanTimeTest : public MeasureTest {
 protected:
  // A scan of 256 x 256 pixels of 1 us, with line flyback 16, frame flyback 4 and line divider
  // setting 1. Together with mode 10, these conditions let the module drive the scan.
  void start_case() override {
    MeasureTest::start_case();
    scan_module = 1;
    scan_mode = 1;
    fifo_mode = 0;
    meas_mode = 10;
    scan_x = scan_y = 256;
    col_time = 1e-6f;
    set_int(SP_FLB_X, 16);
    set_int(SP_FLB_Y, 4);
    set_int(SP_LDIV, 1);
  }
  static void set_int(int16_t id, int32_t value) {
    parameter_value v{};
    v.i = value;
    ASSERT_EQ(set_parameter(syst_params, id, v), 0);
  }
};

TEST_F(ScanTimeTest, ModuleDrivenScanFrameAndFlyback) {
  calc_scan_time();
  // 256 x 256 pixels plus 255 line flybacks of 16 make 69616 periods; divider setting 1 doubles
  // them to 139232 us.
  EXPECT_NEAR(scan_time, 139.232e-3, 1e-7);
  // Four flyback lines of 256 + 16 periods plus one more line flyback of 16 make 1104 periods,
  // doubled to 2208 us.
  EXPECT_NEAR(flyback_time, 2.208e-3, 1e-8);
  // mode 11 never divides the line
  meas_mode = 11;
  calc_scan_time();
  EXPECT_NEAR(scan_time, 69.616e-3, 1e-7);
  EXPECT_NEAR(flyback_time, 1.104e-3, 1e-8);
}

TEST_F(ScanTimeTest, LargestScanDoesNotOverflow) {
  scan_x = scan_y = 65536;
  set_int(SP_FLB_X, 65535);
  set_int(SP_FLB_Y, 65535);
  set_int(SP_LDIV, 7);
  calc_scan_time();
  // 65536 x 65536 alone is 4294967296, one more than 32 unsigned bits can hold, so the expected
  // value is built in double. Divider setting 7 multiplies it by 128.
  const double periods = 65536.0 * 65536.0 + 65535.0 * 65535.0;
  EXPECT_NEAR(scan_time, 1e-6 * 128 * periods, 1e-6 * 128 * periods * 1e-6);
  const double flyback = (65536.0 + 65535.0) * 65535.0 + 65535.0;
  EXPECT_NEAR(flyback_time, 1e-6 * 128 * flyback, 1e-6 * 128 * flyback * 1e-6);
}

TEST_F(ScanTimeTest, OutsideModuleScansTheCollectionTimeAndTheFlybackStays) {
  struct Row {
    int16_t module, mode, fifo;
    int32_t meas;
  };
  // Each row breaks exactly one condition of a module-driven scan: no scan module, no scan mode, a
  // FIFO mode, or a measurement mode below 10.
  const Row rows[] = {{0, 1, 0, 10}, {1, 0, 0, 10}, {1, 1, 2, 10}, {1, 1, 0, 9}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.meas);
    scan_module = r.module;
    scan_mode = r.mode;
    fifo_mode = r.fifo;
    meas_mode = r.meas;
    // An arbitrary mark that must survive, showing that the function does not write the flyback
    // time in these cases.
    flyback_time = 7.0f;
    calc_scan_time();
    EXPECT_FLOAT_EQ(scan_time, 1e-6f);
    EXPECT_FLOAT_EQ(flyback_time, 7.0f);
  }
}

}  // namespace
}  // namespace tpxm_test
