// Positions, moves, limit switches and the controller's life cycle on a simulated controller;
// a move of n steps runs for exactly kPollsPerStep * n status polls in either build.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "mtr/mtr_capi.h"
#include "tests/mtr/mtr_fixture.h"

namespace mtr_test {
namespace {

constexpr float kUnknown = -22222222.0f;

class MtrMotion : public MtrTest {
 protected:
  // Motor 0 on device 1 (400..800 nm, 1 nm per motor step, both limit switches).
  void SetUp() override {
    MtrTest::SetUp();
    ASSERT_EQ(init_with(config_text()), 0);
  }
  void calibrate_at(float at) {
    float pos = at;
    ASSERT_EQ(MTR_calibrate(0, &pos), 0);
    ASSERT_EQ(pos, at);
  }
  float position() {
    float pos = 0;
    EXPECT_EQ(MTR_get_position(0, &pos), 0);
    return pos;
  }
  // Polls the running move to its end; the polls that reported it running.
  long run_out(float* pos) { return polls_while_stepping(0, 1'000'000'000L, pos); }
  // Polls `polls` times, each of which must see the move still running.
  void poll_running(long polls, float* pos) {
    for (long n = 0; n < polls; ++n) ASSERT_EQ(MTR_test_if_stepping(0, pos), 1) << "poll " << n;
  }
};

TEST(MtrBuild, LibraryObjectsUseTheBuildsPollsPerStep) {
  EXPECT_EQ(mtr::sim_polls_per_step(), kPollsPerStep);
  EXPECT_EQ(mtr::kSimPollsPerStep, kPollsPerStep);
}

TEST_F(MtrTest, EveryCallBeforeInitialisationIsRefused) {
  float pos = 1.0f;
  const struct {
    const char* name;
    std::function<int16_t()> call;
  } kCalls[] = {
      {"get_position", [&] { return MTR_get_position(0, &pos); }},
      {"calibrate", [&] { return MTR_calibrate(0, &pos); }},
      {"set_position", [&] { return MTR_set_position(0, 500.0f); }},
      {"step_to_limit", [&] { return MTR_step_to_limit(0, 1); }},
      {"step_off_limit", [&] { return MTR_step_off_limit(0, 1); }},
      {"test_if_stepping", [&] { return MTR_test_if_stepping(0, &pos); }},
      {"cancel_stepping", [&] { return MTR_cancel_stepping(0, &pos); }},
      {"activate_motor", [&] { return MTR_activate_motor(0, 1); }},
      {"step", [&] { return MTR_step(0, 5); }},
  };
  auto expect_all = [&](int16_t want) {
    for (const auto& c : kCalls) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(c.call(), want);
    }
  };
  expect_all(-5);
  MTRdata d{};
  d.mode = 77;
  EXPECT_EQ(MTR_get_parameters(&d), -5);
  EXPECT_EQ(d.mode, 0);  // copied all the same
  EXPECT_EQ(MTR_get_parameters(nullptr), -8);

  // After initialisation: the motor without its use bit, then numbers that are no motor.
  ASSERT_EQ(init_with(config_text("mode = 690\r\nuse_mot = 0\r\n")), 0);
  expect_all(-20);
  for (const int16_t bad : {int16_t{2}, int16_t{-1}}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(MTR_get_position(bad, &pos), -7);
    EXPECT_EQ(MTR_set_position(bad, 500.0f), -7);
    EXPECT_EQ(MTR_activate_motor(bad, 0), -7);
  }
  EXPECT_EQ(MTR_get_position(0, nullptr), -8);
  EXPECT_EQ(MTR_test_if_stepping(0, nullptr), -8);
  EXPECT_EQ(MTR_cancel_stepping(0, nullptr), -8);
  EXPECT_EQ(MTR_calibrate(0, nullptr), -8);
  EXPECT_EQ(pos, 1.0f);  // no call wrote through the pointer
}

TEST_F(MtrMotion, PositionIsUnknownUntilCalibrated) {
  EXPECT_EQ(position(), kUnknown);
  EXPECT_EQ(mtrdata.motor[0].position, kUnknown);
  EXPECT_EQ(MTR_set_position(0, 500.0f), -9);
  EXPECT_EQ(mtr::mtr_error, -9);
  // a relative move leaves it unknown
  ASSERT_EQ(MTR_step(0, 3), 0);
  float pos = 0;
  EXPECT_EQ(run_out(&pos), 3L * kPollsPerStep);
  EXPECT_EQ(pos, kUnknown);
  calibrate_at(500.0f);
  EXPECT_EQ(position(), 500.0f);
  EXPECT_EQ(mtrdata.motor[0].position, 500.0f);
}

TEST_F(MtrMotion, CalibrationSnapsToTheStepGrid) {
  // 1000 steps per turn of 10 nm: a step grid of 0.01 nm
  ASSERT_EQ(init_with(config_text("mode = 690\r\nuse_mot = 1\r\nuse_dev = 1\r\n", "1000")), 0);
  const struct {
    float declared;
    int16_t want;
    float snapped;
  } kCases[] = {
      {612.3456f, 0, 612.35f}, {600.004f, 0, 600.0f}, {600.006f, 0, 600.01f},
      {400.0f, 0, 400.0f},     {399.996f, 0, 400.0f}, {800.004f, 0, 800.0f},
      {399.99f, -10, 0},       {800.02f, -10, 0},     {-1.0f, -10, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.declared);
    float pos = c.declared;
    ASSERT_EQ(MTR_calibrate(0, &pos), c.want);
    if (c.want != 0) {
      EXPECT_EQ(pos, c.declared);
      continue;
    }
    EXPECT_FLOAT_EQ(pos, c.snapped);
    EXPECT_EQ(position(), pos);
  }
}

TEST_F(MtrMotion, MoveRunsForItsPollsAndReportsEachStep) {
  calibrate_at(600.0f);
  const struct {
    float target;
    long steps;
  } kMoves[] = {{605.0f, 5}, {600.0f, 5}, {600.0f, 0}, {800.0f, 200}, {400.0f, 400}};
  for (const auto& m : kMoves) {
    SCOPED_TRACE(m.target);
    const float from = position();
    ASSERT_EQ(MTR_set_position(0, m.target), 0);
    EXPECT_EQ(mtrdata.motor[0].stepping, 1);  // until a poll sees it ended, even with no step
    float pos = 0;
    if (m.steps > 0) {
      // one step is done after each kPollsPerStep polls
      poll_running(kPollsPerStep, &pos);
      EXPECT_EQ(pos, from + (m.target > from ? 1.0f : -1.0f));
      EXPECT_EQ(mtrdata.motor[0].stepping, 1);
      EXPECT_EQ(run_out(&pos), (m.steps - 1) * kPollsPerStep);
    } else {
      EXPECT_EQ(run_out(&pos), 0);
    }
    EXPECT_EQ(pos, m.target);
    EXPECT_EQ(mtrdata.motor[0].stepping, 0);
    EXPECT_EQ(mtrdata.motor[0].position, m.target);
    EXPECT_EQ(MTR_test_if_stepping(0, &pos), 0);  // stays ended
  }
  EXPECT_EQ(MTR_set_position(0, 801.0f), -10);
  EXPECT_EQ(MTR_set_position(0, 399.0f), -10);
  EXPECT_EQ(MTR_set_position(0, 800.4f), 0);  // within half a step of the end: the end
  float pos = 0;
  EXPECT_EQ(run_out(&pos), 400L * kPollsPerStep);
  EXPECT_EQ(pos, 800.0f);
}

TEST_F(MtrMotion, RunningMoveRefusesOtherCallsButNotQueries) {
  calibrate_at(600.0f);
  ASSERT_EQ(MTR_set_position(0, 610.0f), 0);
  float pos = 0;
  poll_running(3L * kPollsPerStep, &pos);
  const std::string config = file(config_text());
  const struct {
    const char* name;
    std::function<int16_t()> call;
  } kRefused[] = {
      {"set_position", [] { return MTR_set_position(0, 500.0f); }},
      {"calibrate", [&] { float p = 500.0f; return MTR_calibrate(0, &p); }},
      {"step_to_limit", [] { return MTR_step_to_limit(0, 0); }},
      {"step_off_limit", [] { return MTR_step_off_limit(0, 0); }},
      {"step", [] { return MTR_step(0, 1); }},
      {"init", [&] { return MTR_init(config.c_str()); }},
      {"set_mode", [] { return MTR_set_mode(MTR_MODE_SIM_PCI, 0, 0); }},
      {"release", [] { return MTR_set_mode(MTR_MODE_SIM_PCI, 0, -1); }},
  };
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), -14);
    EXPECT_EQ(text_of(mtr::mtr_error), "Can't execute while stepping is in progress");
  }
  // queries neither stop nor advance the move
  EXPECT_EQ(position(), 603.0f);
  MTRdata d{};
  ASSERT_EQ(MTR_get_parameters(&d), 0);
  EXPECT_EQ(d.motor[0].stepping, 1);
  EXPECT_EQ(d.motor[0].position, 603.0f);
  EXPECT_EQ(run_out(&pos), 7L * kPollsPerStep);
  EXPECT_EQ(pos, 610.0f);
}

TEST_F(MtrMotion, CancelStopsMidMoveWhereTheMotorStands) {
  calibrate_at(600.0f);
  ASSERT_EQ(MTR_set_position(0, 620.0f), 0);
  float pos = 0;
  poll_running(5L * kPollsPerStep / 2, &pos);
  ASSERT_EQ(MTR_cancel_stepping(0, &pos), 0);
  EXPECT_EQ(pos, 602.0f);  // the half step is not made
  EXPECT_EQ(mtrdata.motor[0].stepping, 0);
  EXPECT_EQ(MTR_test_if_stepping(0, &pos), 0);
  EXPECT_EQ(pos, 602.0f);
  // a cancel without a move only reports the position; a new move starts from there
  ASSERT_EQ(MTR_cancel_stepping(0, &pos), 0);
  ASSERT_EQ(MTR_set_position(0, 600.0f), 0);
  EXPECT_EQ(run_out(&pos), 2L * kPollsPerStep);
  EXPECT_EQ(pos, 600.0f);
}

TEST_F(MtrMotion, MovesToAndOffBothLimitsDefineThePosition) {
  // from an unknown position only the limit switches can be reached; there the position is known
  const struct {
    int16_t direction;
    long steps_to;  // from where the previous row left the motor
    float at_switch;
    float off_switch;
  } kCases[] = {
      {1, 200, 800.0f, 790.0f},  // starts in the middle of the range, 600
      {0, 390, 400.0f, 410.0f},
      {0, 10, 400.0f, 410.0f},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.direction);
    ASSERT_EQ(MTR_step_to_limit(0, c.direction), 0);
    float pos = 0;
    EXPECT_EQ(run_out(&pos), c.steps_to * kPollsPerStep);
    EXPECT_EQ(pos, c.at_switch);
    EXPECT_EQ(MTR_step_off_limit(0, 1 - c.direction), -12);  // it stands on the other one
    ASSERT_EQ(MTR_step_off_limit(0, c.direction), 0);
    EXPECT_EQ(run_out(&pos), 10L * kPollsPerStep);
    EXPECT_EQ(pos, c.off_switch);
    EXPECT_EQ(MTR_step_off_limit(0, c.direction), -12);
  }
  // already on the switch: the move ends at the first poll
  ASSERT_EQ(MTR_step_to_limit(0, 0), 0);
  float pos = 0;
  EXPECT_EQ(run_out(&pos), 10L * kPollsPerStep);
  ASSERT_EQ(MTR_step_to_limit(0, 0), 0);
  EXPECT_EQ(MTR_test_if_stepping(0, &pos), 0);
  EXPECT_EQ(pos, 400.0f);
  EXPECT_EQ(MTR_step_to_limit(0, 2), -8);
  EXPECT_EQ(MTR_step_off_limit(0, -1), -8);
}

TEST_F(MtrMotion, LimitSwitchStopsARelativeMove) {
  calibrate_at(795.0f);
  ASSERT_EQ(MTR_step(0, 20), 0);
  float pos = 0;
  EXPECT_EQ(run_out(&pos), 5L * kPollsPerStep);
  EXPECT_EQ(pos, 800.0f);
  ASSERT_EQ(MTR_step(0, 1), 0);  // pressing on the switch goes nowhere
  EXPECT_EQ(run_out(&pos), 0);
  ASSERT_EQ(MTR_step(0, -3), 0);  // away from it is free
  EXPECT_EQ(run_out(&pos), 3L * kPollsPerStep);
  EXPECT_EQ(pos, 797.0f);
}

TEST_F(MtrMotion, SwitchesSitAtTheDevicesMinAndMaxWhenMaxIsBelowMin) {
  std::string text = config_text();
  text.replace(text.find("min = 400"), 9, "min = 800");
  text.replace(text.find("max = 800"), 9, "max = 400");
  ASSERT_EQ(init_with(text), 0);
  float pos = 0;
  ASSERT_EQ(MTR_step_to_limit(0, 1), 0);  // the upper switch is at max, 400
  EXPECT_EQ(run_out(&pos), 200L * kPollsPerStep);
  EXPECT_EQ(pos, 400.0f);
  ASSERT_EQ(MTR_step_off_limit(0, 1), 0);
  EXPECT_EQ(run_out(&pos), 10L * kPollsPerStep);
  EXPECT_EQ(pos, 410.0f);
  EXPECT_EQ(MTR_set_position(0, 790.0f), 0);
  EXPECT_EQ(run_out(&pos), 380L * kPollsPerStep);
  EXPECT_EQ(pos, 790.0f);
}

TEST_F(MtrMotion, MotorWithoutSwitchesHasNoLimitMoves) {
  std::string text = config_text();
  text.replace(text.find("min_lim = 1\r\nmax_lim = 1\r\n"), 26, "max_lim = 0\r\n");
  ASSERT_EQ(init_with(text), 0);
  for (const int16_t dir : {int16_t{0}, int16_t{1}}) {
    SCOPED_TRACE(dir);
    EXPECT_EQ(MTR_step_to_limit(0, dir), -11);
    EXPECT_EQ(MTR_step_off_limit(0, dir), -11);
  }
  // nothing stops a relative move at the range's end
  calibrate_at(798.0f);
  ASSERT_EQ(MTR_step(0, 4), 0);
  float pos = 0;
  EXPECT_EQ(run_out(&pos), 4L * kPollsPerStep);
  EXPECT_EQ(pos, 802.0f);
}

TEST_F(MtrMotion, SwitchedOffMotorStopsAndRefusesMovesUntilSwitchedOn) {
  calibrate_at(600.0f);
  ASSERT_EQ(MTR_set_position(0, 700.0f), 0);
  float pos = 0;
  poll_running(4L * kPollsPerStep, &pos);
  ASSERT_EQ(MTR_activate_motor(0, 0), 0);
  EXPECT_EQ(mtrdata.motor[0].stepping, 0);
  EXPECT_EQ(MTR_test_if_stepping(0, &pos), 0);
  EXPECT_EQ(pos, 604.0f);
  EXPECT_EQ(MTR_set_position(0, 610.0f), -13);
  EXPECT_EQ(MTR_step(0, 1), -13);
  EXPECT_EQ(MTR_step_to_limit(0, 1), -13);
  EXPECT_EQ(text_of(-13), "Motor is switched off");
  float declared = 605.0f;
  EXPECT_EQ(MTR_calibrate(0, &declared), 0);  // declaring needs no power
  ASSERT_EQ(MTR_activate_motor(0, 1), 0);
  ASSERT_EQ(MTR_set_position(0, 610.0f), 0);
  EXPECT_EQ(run_out(&pos), 5L * kPollsPerStep);
  EXPECT_EQ(pos, 610.0f);
}

TEST_F(MtrMotion, CleanupReleasesAndTheControllerKeepsItsPosition) {
  calibrate_at(600.0f);
  ASSERT_EQ(MTR_set_position(0, 650.0f), 0);
  float pos = 0;
  poll_running(2L * kPollsPerStep, &pos);
  mtr_cleanup();
  EXPECT_EQ(mtrdata.init_marker, 0);
  EXPECT_EQ(mtrdata.motor[0].stepping, 0);
  EXPECT_EQ(MTR_get_position(0, &pos), -5);
  EXPECT_EQ(mtr::mtr_module_type, -1);
  mtr_cleanup();  // twice is harmless
  // a new initialisation finds the motor where the stopped move left it
  ASSERT_EQ(init_with(config_text()), 0);
  EXPECT_EQ(position(), 602.0f);
  // a simulated card of the other kind is a controller of its own
  ASSERT_EQ(MTR_set_mode(MTR_MODE_SIM_ISA, 0, 0), 0);
  EXPECT_EQ(position(), kUnknown);
  ASSERT_EQ(MTR_set_mode(MTR_MODE_SIM_PCI, 0, 0), 0);
  EXPECT_EQ(position(), 602.0f);
}

TEST_F(MtrMotion, SetModeChecksItsArgumentsAndReleases) {
  EXPECT_EQ(MTR_set_mode(123, 0, 0), -15);
  EXPECT_EQ(MTR_set_mode(MTR_MODE_SIM_PCI, 0, 8), -16);
  EXPECT_EQ(MTR_set_mode(MTR_MODE_SIM_PCI, 0, -2), -16);
  EXPECT_EQ(mtrdata.init_marker, MTR_INIT_MARKER);  // refused calls change nothing
  ASSERT_EQ(MTR_set_mode(MTR_MODE_SIM_PCI, 0, -1), 0);
  EXPECT_EQ(mtrdata.init_marker, 0);
  float pos = 0;
  EXPECT_EQ(MTR_get_position(0, &pos), -5);
  ASSERT_EQ(MTR_set_mode(MTR_MODE_SIM_PCI, 0, 5), 0);
  EXPECT_EQ(mtrdata.pci_card_no, 5);
  EXPECT_EQ(MTR_get_position(0, &pos), 0);
}

TEST_F(MtrMotion, RecordClearedByTheProgramEndsTheUse) {
  calibrate_at(600.0f);
  // the program switches its motors off by clearing their bits and the marker in the record
  ASSERT_EQ(MTR_set_position(0, 640.0f), 0);
  mtrdata.use_mot = 0;
  float pos = 0;
  EXPECT_EQ(MTR_get_position(0, &pos), -20);
  mtrdata.use_mot = 2;  // a motor the configuration does not describe
  EXPECT_EQ(MTR_get_position(1, &pos), -20);
  EXPECT_EQ(MTR_step(1, 5), -20);
  mtrdata.init_marker = 0;
  EXPECT_EQ(MTR_get_position(0, &pos), -5);
  // the move nobody can poll any more does not block the next initialisation
  ASSERT_EQ(init_with(config_text()), 0);
  EXPECT_EQ(position(), 600.0f);
  EXPECT_EQ(MTR_test_if_stepping(0, &pos), 0);
  // nor does writing the marker make a released library initialised
  mtr_cleanup();
  mtrdata.init_marker = MTR_INIT_MARKER;
  EXPECT_EQ(MTR_get_position(0, &pos), -5);
}

}  // namespace
}  // namespace mtr_test
