// The microscope focus link over the focus layer: what a connection finds and reports, each
// failing call's texts and the empty link it leaves, the position memory without a
// connection, and moves, polls and the travel window on the simulated drive.
#include "app/scanner/microscope_focus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/focus/focus.h"
#include "tests/app/support/fresh_program.h"

namespace {

using namespace tpxm;
using plat::focus::Call;
using plat::focus::Failure;

// Base of the focus tests. The link under test is the global axio_link with its two message
// buffers, which the fresh program state resets for each test; focus_ is the simulated drive
// behind it. Tests set up the drive, call the axio functions and then compare what the link holds
// with what the drive has recorded.
class MicroscopeFocusTest : public ::testing::Test {
 protected:
  // The link holds nothing: no handle, no names, no focus.
  static void expect_empty_link(const plat::focus::Drive& d) {
    EXPECT_EQ(axio_link.assembly, plat::focus::kNone);
    EXPECT_EQ(axio_link.connection, plat::focus::kNone);
    EXPECT_EQ(axio_link.Focus_comp, plat::focus::kNone);
    EXPECT_TRUE(axio_link.ID.empty());
    EXPECT_TRUE(axio_link.dev_name.empty());
    EXPECT_EQ(axio_link.comp_count, 0);
    EXPECT_TRUE(axio_link.comp_names.empty());
    EXPECT_FALSE(axio_link.found);
    // Counted by the drive itself, so a handle that the link merely forgot, without releasing it,
    // is still found.
    EXPECT_EQ(d.open_handles(), 0);
    EXPECT_FALSE(d.logged_in());
  }

  tpxm_test::FreshProgram fresh_;
  plat::clock::FakeClock clock_{1000.0};
  plat::focus::TestFocus focus_;
};

TEST_F(MicroscopeFocusTest, ConnectionReportsTheMicroscopeModeOrWhatWasMissing) {
  // A connection returns 3 only when the configuration says false after the SimulationMode
  // element, in any of the spellings listed; a missing, empty or cut value such as "fals" counts
  // as simulation and gives 2. Focus names must match exactly: "Motorized focus" with a small f is
  // not found.
  const struct Case {
    const char* name;
    std::string device;
    std::vector<std::string> components;
    std::string configuration;
    int want;
    const char* want_text;
  } kCases[] = {
      {"simulation_true", "Axio Observer.Z1", {"Motorized Focus"},
       "<a><SimulationMode>true</SimulationMode></a>", 2, ""},
      {"simulation_False", "Axio Observer.Z1", {"Motorized Focus"},
       "<a><SimulationMode>False</SimulationMode></a>", 3, ""},
      {"simulation_FALSE_at_the_end", "Axio Observer.Z1", {"Motorized Focus"},
       "<SimulationMode>FALSE", 3, ""},
      {"no_simulation_element", "Axio Observer.Z1", {"Motorized Focus"}, "<a></a>", 2, ""},
      {"cut_short_after_the_element", "Axio Observer.Z1", {"Motorized Focus"},
       "<SimulationMode>fals", 2, ""},
      {"empty_configuration", "Axio Observer.Z1", {"Motorized Focus"}, "", 2, ""},
      {"german_focus_name", "Axio Observer.Z1", {"Objektivrevolver", "Motorisierter Fokus"},
       "<SimulationMode>false", 3, ""},
      {"other_device", "Axio Imager", {"Motorized Focus"}, "<SimulationMode>false", -1,
       "Cannot find 'Motorized Focus' component"},
      {"no_focus_component", "Axio Observer.Z1", {"Reflector Turret", "Motorized focus"},
       "<SimulationMode>false", -1, "Cannot find 'Motorized Focus' component"},
      {"no_components", "Axio Observer.Z1", {}, "<SimulationMode>false", -1,
       "Cannot find 'Motorized Focus' component"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new Drive drops the settings, failures and log of the case before it.
    focus_.drive() = plat::focus::Drive{};
    focus_->device_name = c.device;
    focus_->components = c.components;
    focus_->configuration = c.configuration;
    EXPECT_EQ(axio_connect(), c.want);
    EXPECT_STREQ(net_err_msg, c.want_text);
    // Empty even where the focus is missing: this buffer carries exception texts, and here no call
    // threw.
    EXPECT_STREQ(mtb_err_msg, "");
    if (c.want > 0) {
      EXPECT_EQ(axio_link.observer_mode, c.want);
      EXPECT_NE(axio_link.Focus_comp, plat::focus::kNone);
      EXPECT_TRUE(focus_->monitored());
      // All components are counted, not only the focus: the German case gives 2.
      EXPECT_EQ(axio_link.comp_count, static_cast<int32_t>(c.components.size()));
      axio_disconnect();
    }
    // Holds for both outcomes: a successful link was released just above, while a failed
    // connection must have cleaned up by itself.
    expect_empty_link(focus_.drive());
  }
}

TEST_F(MicroscopeFocusTest, NoDeviceAtAllFindsNoFocus) {
  // The missing device is reported with the same text as a missing focus component, so a caller
  // cannot tell the two apart by the message.
  focus_->has_device = false;
  EXPECT_EQ(axio_connect(), kAxioNotConnected);
  EXPECT_STREQ(net_err_msg, "Cannot find 'Motorized Focus' component");
  expect_empty_link(focus_.drive());
}

TEST_F(MicroscopeFocusTest, FailureAtEachCallGivesItsStatusBothTextsAndAnEmptyLink) {
  // Each pass breaks one call of the connection sequence. A late failure, such as that of
  // kIsMonitoring, comes when handles are open and the login is made, and axio_connect must undo
  // all of it: the test makes no call to axio_disconnect.
  for (const Call call :
       {Call::kLoad, Call::kCreate, Call::kLogin, Call::kRoot, Call::kDeviceCount, Call::kDevice,
        Call::kDeviceName, Call::kConfiguration, Call::kActiveConfiguration,
        Call::kComponentCount, Call::kComponent, Call::kComponentName, Call::kStartMonitoring,
        Call::kIsMonitoring, Call::kTravelRange}) {
    SCOPED_TRACE(plat::focus::call_name(call));
    focus_.drive() = plat::focus::Drive{};
    // The fields are the status, the exception text and the description. The exception text is
    // expected in mtb_err_msg and the description in net_err_msg.
    focus_->failures[call] = Failure{-40, "member threw", "call failed"};
    EXPECT_EQ(axio_connect(), -40);
    EXPECT_STREQ(net_err_msg, "call failed");
    EXPECT_STREQ(mtb_err_msg, "member threw");
    expect_empty_link(focus_.drive());
  }
}

TEST_F(MicroscopeFocusTest, TheInterfaceCodesPassThrough) {
  const struct Case {
    int status;
    const char* exception;
  } kCases[] = {
      {kAxioNoInterface, ""}, {kAxioNoRuntime, ""}, {kAxioNoService, "service down"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.status);
    focus_.drive() = plat::focus::Drive{};
    // The missing service shows itself at the login, the other two codes already when the
    // interface is loaded.
    focus_->failures[c.status == kAxioNoService ? Call::kLogin : Call::kLoad] =
        Failure{c.status, c.exception, "described"};
    EXPECT_EQ(axio_connect(), c.status);
    EXPECT_STREQ(net_err_msg, "described");
    EXPECT_STREQ(mtb_err_msg, c.exception);
    expect_empty_link(focus_.drive());
  }
}

TEST_F(MicroscopeFocusTest, SmallStatusesOfTheConnectionAreNotDescribed) {
  // A status of -7 is returned but its description is not fetched, unlike the -40 of the tests
  // above. This applies to the connection only: position calls describe even a -3.
  focus_->failures[Call::kRoot] = Failure{-7, "", "never shown"};
  EXPECT_EQ(axio_connect(), -7);
  EXPECT_STREQ(net_err_msg, "");
  EXPECT_STREQ(mtb_err_msg, "");
}

TEST_F(MicroscopeFocusTest, LongTextsAreCutToTheirBuffers) {
  const std::string long_text(3000, 'x');
  focus_->failures[Call::kCreate] = Failure{-40, long_text, long_text};
  EXPECT_EQ(axio_connect(), -40);
  // One character less than the buffer, which leaves room for the terminating zero. The link's own
  // dotnet_msg is cut in the same way, but to its own length.
  EXPECT_EQ(std::string(net_err_msg), long_text.substr(0, kAxioErrMsgLength - 1));
  EXPECT_EQ(std::string(mtb_err_msg), long_text.substr(0, kAxioErrMsgLength - 1));
  EXPECT_EQ(std::string(axio_link.dotnet_msg.data()), long_text.substr(0, kAxioDotnetMsgLength - 1));
}

TEST_F(MicroscopeFocusTest, WithoutConnectionTheLinkIsAPositionMemory) {
  // The drive stands at 99.0, so reading back 25.5 proves that the value came from the link's
  // memory.
  focus_->place(99.0);
  // Leftover text in both buffers, so the empty exception text below must come from the call
  // itself.
  net_err_msg[0] = mtb_err_msg[0] = 'x';
  EXPECT_EQ(axio_set_pos(25.5), kAxioNotConnected);
  EXPECT_STREQ(net_err_msg, "Device not connected");
  EXPECT_STREQ(mtb_err_msg, "");
  double p = 0.0;
  EXPECT_EQ(axio_get_pos(&p), kAxioNotConnected);
  EXPECT_EQ(p, 25.5);
  int32_t busy = 7, limit = 7;
  EXPECT_EQ(axio_test_state(&busy, &limit), kAxioNotConnected);
  EXPECT_EQ(busy, 0);
  EXPECT_EQ(limit, 0);
  EXPECT_STREQ(net_err_msg, "Device not connected");
  EXPECT_TRUE(focus_->log().empty());   // nothing reached the drive
}

TEST_F(MicroscopeFocusTest, MovePollsBusyUntilTheFocusArrives) {
  focus_->speed = 100.0;   // micrometres per second
  ASSERT_EQ(axio_connect(), 2);
  ASSERT_EQ(axio_set_pos(50.0), 0);
  int32_t busy = 0, limit = 0;
  int polls = 0;
  double p = 0.0;
  // The state is asked before the clock moves on. A negative status also ends the loop, so a
  // failing call cannot make it run for ever.
  while (axio_test_state(&busy, &limit) >= 0 && busy != 0) {
    ++polls;
    ASSERT_EQ(axio_get_pos(&p), 0);
    EXPECT_LT(p, 50.0);
    clock_.advance(0.1);
  }
  // The move takes 50 / 100 = 0.5 s. The polls at 0, 0.1, 0.2, 0.3 and 0.4 s find it busy, and the
  // one at 0.5 s finds it arrived and is not counted.
  EXPECT_EQ(polls, 5);   // 50 micrometres at 100 per second, polled every 0.1 s
  EXPECT_EQ(limit, 0);
  ASSERT_EQ(axio_get_pos(&p), 0);
  EXPECT_DOUBLE_EQ(p, 50.0);
  EXPECT_EQ(focus_->moves(), (std::vector<double>{50.0}));
}

TEST_F(MicroscopeFocusTest, TargetAtAHardwareLimitReportsIt) {
  const struct Case {
    double target;
    // 1 stands for the upper limit, 2 for the lower and 0 for neither.
    int32_t want_limit;
  } kCases[] = {{14000.0, 1}, {-14000.0, 2}, {13999.0, 0}, {0.0, 0}};
  // With speed 0 the drive is at its target at once: the first poll finds it idle although the
  // clock never advances.
  focus_->speed = 0.0;
  ASSERT_EQ(axio_connect(), 2);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.target);
    ASSERT_EQ(axio_set_pos(c.target), 0);
    int32_t busy = 1, limit = -9;
    ASSERT_EQ(axio_test_state(&busy, &limit), 0);
    EXPECT_EQ(busy, 0);
    EXPECT_EQ(limit, c.want_limit);
  }
}

TEST_F(MicroscopeFocusTest, TargetOutsideTheTravelWindowIsRefusedAndNothingIsSent) {
  // The edges belong to the window: 14000.0 and -100.0 are accepted. The not-a-number case matters
  // because every ordered comparison with it is false, so a check that only asks whether the
  // target is below or above the window would let it through.
  const struct Case {
    const char* name;
    bool set_window;
    double lower, upper, target;
    bool accepted;
  } kCases[] = {
      {"drive_range_above", false, 0, 0, 14000.5, false},
      {"drive_range_below", false, 0, 0, -14001.0, false},
      {"drive_range_edge", false, 0, 0, 14000.0, true},
      {"not_a_number", false, 0, 0, std::nan(""), false},
      {"program_window_above", true, -100.0, 100.0, 100.5, false},
      {"program_window_inside", true, -100.0, 100.0, -100.0, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    focus_.drive() = plat::focus::Drive{};
    focus_->place(10.0);
    // The program's window is set before the connection and must survive it. Without one, the
    // drive's own range of -14000 to 14000 applies.
    axio_link.travel_window_set = c.set_window;
    axio_link.travel_lower = c.lower;
    axio_link.travel_upper = c.upper;
    ASSERT_EQ(axio_connect(), 2);
    // Drops the calls made by the connection, so an empty log after a refusal means that the
    // target was checked before any call to the drive.
    focus_->clear_log();
    const int r = axio_set_pos(c.target);
    if (c.accepted) {
      EXPECT_GE(r, 0);
      EXPECT_EQ(focus_->moves().size(), 1u);
    } else {
      EXPECT_EQ(r, kAxioOutsideWindow);
      EXPECT_STREQ(net_err_msg, "Position outside the focus travel window");
      EXPECT_TRUE(focus_->log().empty());
      EXPECT_DOUBLE_EQ(focus_->position(), 10.0);
    }
    axio_disconnect();
  }
}

TEST_F(MicroscopeFocusTest, FailingFocusCallsGiveTheirTextsAndLeaveTheOutputs) {
  const struct Case {
    Call call;
    const char* exception;
  } kCases[] = {
      {Call::kPosition, "no position"}, {Call::kSetPosition, ""}, {Call::kIsBusy, "busy?"},
      {Call::kHwLimit, "limit?"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(plat::focus::call_name(c.call));
    focus_.drive() = plat::focus::Drive{};
    ASSERT_EQ(axio_connect(), 2);
    // Set only after the connection is up, so that the failure strikes the call under test and not
    // axio_connect.
    focus_->failures[c.call] = Failure{-3, c.exception, "it failed"};
    double p = -1.0;
    int32_t busy = -1, limit = -1;
    int r = 0;
    switch (c.call) {
      case Call::kPosition: r = axio_get_pos(&p); break;
      case Call::kSetPosition: r = axio_set_pos(5.0); break;
      // Serves both kIsBusy and kHwLimit, since one state call asks for the two in turn.
      default: r = axio_test_state(&busy, &limit); break;
    }
    EXPECT_EQ(r, -3);
    EXPECT_STREQ(net_err_msg, "it failed");   // described whatever the status
    EXPECT_STREQ(mtb_err_msg, c.exception);
    EXPECT_EQ(p, -1.0);
    // In the kHwLimit case the busy call has already succeeded, yet busy keeps its -1: the outputs
    // are written only once both answers are in.
    EXPECT_EQ(busy, -1);
    EXPECT_EQ(limit, -1);
    axio_disconnect();
  }
}

TEST_F(MicroscopeFocusTest, BusyFailureAsksNoLimit) {
  ASSERT_EQ(axio_connect(), 2);
  focus_->clear_log();
  focus_->failures[Call::kIsBusy] = Failure{-3, "", "x"};
  int32_t busy = 0, limit = 0;
  EXPECT_EQ(axio_test_state(&busy, &limit), -3);
  // A single entry shows that the limit was not asked after the failure; the assertion also guards
  // the access to element 0.
  ASSERT_EQ(focus_->log().size(), 1u);
  EXPECT_EQ(focus_->log()[0].call, Call::kIsBusy);
}

TEST_F(MicroscopeFocusTest, DisconnectStopsMonitoringLogsOutAndReleasesEverything) {
  ASSERT_EQ(axio_connect(), 2);
  EXPECT_TRUE(focus_->logged_in());
  focus_->clear_log();
  axio_disconnect();
  std::vector<Call> calls;
  for (const auto& e : focus_->log()) calls.push_back(e.call);
  // Monitoring is stopped while the login still holds, then the logout follows. Releasing the
  // handles leaves no entry in this log, so it is checked by the handle count instead.
  EXPECT_EQ(calls, (std::vector<Call>{Call::kStopMonitoring, Call::kLogout}));
  EXPECT_FALSE(focus_->monitored());
  expect_empty_link(focus_.drive());
  // moves after it go to the position memory
  EXPECT_EQ(axio_set_pos(3.0), kAxioNotConnected);
  // a second disconnection, and one after a failed connection, have nothing to release
  focus_->clear_log();
  axio_disconnect();
  focus_->failures[Call::kLogin] = Failure{-40, "", "no"};
  EXPECT_EQ(axio_connect(), -40);
  // Removes the calls of the failed connection, so that the empty log below speaks for the
  // disconnection alone.
  focus_->clear_log();
  axio_disconnect();
  EXPECT_TRUE(focus_->log().empty());
  expect_empty_link(focus_.drive());
}

TEST_F(MicroscopeFocusTest, ConnectingAgainReleasesTheFirstConnection) {
  ASSERT_EQ(axio_connect(), 2);
  ASSERT_EQ(axio_connect(), 2);
  // If the second connection had not released the first, four handles would be open here.
  EXPECT_EQ(focus_->open_handles(), 2);   // one assembly, one connection
  axio_disconnect();
  EXPECT_EQ(focus_->open_handles(), 0);
}

TEST_F(MicroscopeFocusTest, MakersInterfaceIsMissingOnThisSystem) {
  focus_->installed = false;
  EXPECT_EQ(axio_connect(), kAxioNoInterface);
  // Looks for a part of the message only, so the rest of its wording may change.
  EXPECT_NE(std::string(net_err_msg).find("does not exist on Linux"), std::string::npos)
      << net_err_msg;
  expect_empty_link(focus_.drive());
}

}  // namespace
