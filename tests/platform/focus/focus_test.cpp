// The focus layer: the simulated drive as the program walks it, its motion on the clock and its
// hardware limits, what it refuses, injected failures with their texts, and the choice of the
// back end.
#include "platform/focus/focus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/clock/clock.h"

namespace {

using namespace plat::focus;

// Logs in on the drive in force and finds its focus component: the handles of the walk.
struct Walk {
  Handle assembly = kNone, connection = kNone, root_h = kNone, dev = kNone, focus = kNone;
  std::string id, config;
};

// Takes the calls in the order the drive needs them: each step uses a handle or the id that an
// earlier one filled in. A failed ASSERT returns from this function only, so the calling test runs
// on with the remaining handles still kNone.
void walk(Walk* w) {
  Handle ex = kNone;
  ASSERT_EQ(current().load(&w->assembly, &ex), kOk);
  ASSERT_EQ(current().create(&w->connection, &ex), kOk);
  ASSERT_EQ(current().login(w->connection, "en", &w->id, &ex), kOk);
  ASSERT_EQ(current().root(w->connection, w->id, &w->root_h, &ex), kOk);
  int32_t n = 0;
  ASSERT_EQ(current().device_count(w->root_h, &n, &ex), kOk);
  ASSERT_EQ(n, 1);
  ASSERT_EQ(current().device(w->root_h, 0, &w->dev, &ex), kOk);
  Handle cfg = kNone;
  ASSERT_EQ(current().configuration_of(w->connection, &cfg, &ex), kOk);
  ASSERT_EQ(current().active_configuration(cfg, w->id, &w->config, &ex), kOk);
  ASSERT_EQ(current().component_count(w->dev, &n, &ex), kOk);
  // The focus is found by its name and not by a fixed index, because the device has other
  // components too; the turret comes first, at index 0.
  for (int32_t i = 0; i < n; ++i) {
    Handle c = kNone;
    std::string name;
    ASSERT_EQ(current().component(w->dev, i, &c, &ex), kOk);
    ASSERT_EQ(current().component_name(c, &name, &ex), kOk);
    if (name == kFocusName) w->focus = c;
  }
  ASSERT_NE(w->focus, kNone);
  ASSERT_EQ(current().start_monitoring(w->focus, w->id, &ex), kOk);
}

// Members are built in this order and destroyed in reverse, so the fake clock is there before the
// test drive and outlives it. Tests step time with clock_.advance, so positions on the way can be
// compared exactly.
class FocusTest : public ::testing::Test {
 protected:
  plat::clock::FakeClock clock_{500.0};
  TestFocus test_;
};

TEST_F(FocusTest, SimulatedMicroscopeShowsItsDeviceFocusAndSimulationMode) {
  Walk w;
  walk(&w);
  Handle ex = kNone;
  std::string name;
  ASSERT_EQ(current().device_name_of(w.dev, &name, &ex), kOk);
  EXPECT_EQ(name, "Axio Observer.Z1");
  EXPECT_NE(w.config.find("<SimulationMode>true"), std::string::npos) << w.config;
  test_->set_simulation_mode(false);
  Handle cfg = kNone;
  ASSERT_EQ(current().configuration_of(w.connection, &cfg, &ex), kOk);
  ASSERT_EQ(current().active_configuration(cfg, w.id, &w.config, &ex), kOk);
  EXPECT_NE(w.config.find("<SimulationMode>false"), std::string::npos) << w.config;
  bool monitoring = false;
  ASSERT_EQ(current().is_monitoring(w.focus, w.id, &monitoring, &ex), kOk);
  EXPECT_TRUE(monitoring);
  // Monitoring belongs to the id that started it, so another id gets a good status and false for
  // the same component.
  ASSERT_EQ(current().is_monitoring(w.focus, "someone else", &monitoring, &ex), kOk);
  EXPECT_FALSE(monitoring);
  double lo = 0, hi = 0;
  ASSERT_EQ(current().travel_range(w.focus, kMicrometre, &lo, &hi, &ex), kOk);
  EXPECT_EQ(lo, -14000.0);
  EXPECT_EQ(hi, 14000.0);
}

TEST_F(FocusTest, MoveTravelsAtItsSpeedAndStopsAtTheHardwareLimits) {
  // halfway is the position at half of arrives_after, end the place of rest. The rows run at 2000
  // micrometres per unit of clock time: 1000 takes 0.5 and -2000 takes 1.0. A target past the
  // range ends at its limit, so 20000 travels 14000 in 7.0 and is at 7000 after 3.5.
  const struct Case {
    const char* name;
    double target, halfway, arrives_after, end;
    int32_t limit;
  } kCases[] = {
      {"up", 1000.0, 500.0, 0.5, 1000.0, kLimitNone},
      {"down", -2000.0, -1000.0, 1.0, -2000.0, kLimitNone},
      {"beyond_upper", 20000.0, 7000.0, 7.0, 14000.0, kLimitUpper},
      {"beyond_lower", -20000.0, -7000.0, 7.0, -14000.0, kLimitLower},
      {"at_upper", 14000.0, 7000.0, 7.0, 14000.0, kLimitUpper},
  };
  Walk w;
  walk(&w);
  Handle ex = kNone;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    test_->place(0.0);
    ASSERT_EQ(current().set_position(w.focus, c.target, kMicrometre, 0, &ex), kOk);
    bool busy = false;
    double p = 0.0;
    int32_t limit = -1;
    // Half of each time is an exact binary fraction, 3.5 for 7.0, so the second step lands on the
    // arrival itself without a rounding error.
    clock_.advance(c.arrives_after / 2);
    ASSERT_EQ(current().is_busy(w.focus, &busy, &ex), kOk);
    EXPECT_TRUE(busy);
    ASSERT_EQ(current().get_position(w.focus, kMicrometre, &p, &ex), kOk);
    EXPECT_DOUBLE_EQ(p, c.halfway);
    // The limit shows on arrival only: even with a target beyond the range the drive answers none
    // on the way.
    ASSERT_EQ(current().hw_limit(w.focus, &limit, &ex), kOk);
    EXPECT_EQ(limit, kLimitNone);
    clock_.advance(c.arrives_after / 2);
    ASSERT_EQ(current().is_busy(w.focus, &busy, &ex), kOk);
    EXPECT_FALSE(busy);
    ASSERT_EQ(current().get_position(w.focus, kMicrometre, &p, &ex), kOk);
    EXPECT_DOUBLE_EQ(p, c.end);
    ASSERT_EQ(current().hw_limit(w.focus, &limit, &ex), kOk);
    EXPECT_EQ(limit, c.limit);
  }
  // The record keeps the targets as asked, 20000 and not the 14000 reached, and place adds nothing
  // to it.
  EXPECT_EQ(test_->moves(), (std::vector<double>{1000.0, -2000.0, 20000.0, -20000.0, 14000.0}));
}

TEST_F(FocusTest, WrongUnitModeOrTargetThrowsAndDoesNotMove) {
  const struct Case {
    const char* name;
    std::string unit;
    int32_t mode;
    double target;
    const char* message;
  } kCases[] = {
      {"unit_in_utf8", "\xC2\xB5m", 0, 5.0, "Unknown unit"},
      {"unit_mm", "mm", 0, 5.0, "Unknown unit"},
      {"mode_1", std::string(kMicrometre), 1, 5.0, "Unknown command mode"},
      {"infinite", std::string(kMicrometre), 0, 1.0 / 0.0, "Position is not a number"},
  };
  Walk w;
  walk(&w);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Cleared for each row, so a handle found after the call comes from this refusal and not from
    // the row before.
    Handle ex = kNone;
    EXPECT_EQ(current().set_position(w.focus, c.target, c.unit, c.mode, &ex), kErrException);
    ASSERT_NE(ex, kNone);
    std::string text;
    EXPECT_EQ(current().exception_message(ex, &text), kOk);
    EXPECT_EQ(text, c.message);
    EXPECT_EQ(current().exception_message(ex, &text), kErrBadHandle);   // read once
    EXPECT_EQ(test_->position(), 0.0);
    EXPECT_FALSE(test_->moving());
  }
}

TEST_F(FocusTest, HandlesAreCheckedBeforeUse) {
  Handle ex = kNone, conn = kNone, assembly = kNone;
  std::string id;
  // nothing exists before the load and the connection
  EXPECT_EQ(current().create(&conn, &ex), kErrException);
  EXPECT_EQ(current().login(2, "en", &id, &ex), kErrBadHandle);
  ASSERT_EQ(current().load(&assembly, &ex), kOk);
  ASSERT_EQ(current().create(&conn, &ex), kOk);
  Handle r = kNone;
  EXPECT_EQ(current().root(conn, "nobody", &r, &ex), kErrException);   // not logged in
  ASSERT_EQ(current().login(conn, "en", &id, &ex), kOk);
  ASSERT_EQ(current().root(conn, id, &r, &ex), kOk);
  Handle dev = kNone, comp = kNone;
  ASSERT_EQ(current().device(r, 0, &dev, &ex), kOk);
  // There is one device, so index 1 is the first out of range. The refused call must leave dev
  // alone, as the lines below still use it.
  EXPECT_EQ(current().device(r, 1, &dev, &ex), kErrBadArgument);
  EXPECT_EQ(current().component(dev, 2, &comp, &ex), kErrBadArgument);
  ASSERT_EQ(current().component(dev, 0, &comp, &ex), kOk);   // the turret: no focus
  double p = 0.0;
  EXPECT_EQ(current().get_position(comp, kMicrometre, &p, &ex), kErrBadHandle);
  // These two are the assembly and the connection. Root, device and component handles are not
  // counted and need no discard, as the 0 at the end shows.
  EXPECT_EQ(test_->open_handles(), 2);
  EXPECT_EQ(current().logout(conn, id, &ex), kOk);
  EXPECT_FALSE(test_->logged_in());
  EXPECT_EQ(current().discard(conn), kOk);
  EXPECT_EQ(current().discard(assembly), kOk);
  EXPECT_EQ(current().discard(assembly), kErrBadHandle);
  EXPECT_EQ(test_->open_handles(), 0);
}

TEST_F(FocusTest, InjectedFailureGivesItsStatusExceptionAndDescription) {
  // A Failure holds the status to return, the text of the exception and the text for describe. The
  // status -6571 is the value of kErrNoService, which the login check below relies on.
  test_->failures[Call::kLogin] = Failure{-6571, "service down", "cannot reach"};
  test_->failures[Call::kCreate] = Failure{-44, "", ""};
  Handle ex = kNone, assembly = kNone, conn = kNone;
  ASSERT_EQ(current().load(&assembly, &ex), kOk);
  EXPECT_EQ(current().create(&conn, &ex), -44);
  EXPECT_EQ(ex, kNone);                          // no exception without a message
  EXPECT_EQ(current().describe(-44), "Unknown error -44");
  test_->failures.erase(Call::kCreate);
  ASSERT_EQ(current().create(&conn, &ex), kOk);
  std::string id, text;
  EXPECT_EQ(current().login(conn, "en", &id, &ex), kErrNoService);
  EXPECT_TRUE(id.empty());
  ASSERT_EQ(current().exception_message(ex, &text), kOk);
  EXPECT_EQ(text, "service down");
  EXPECT_EQ(current().describe(kErrNoService), "cannot reach");
  // A failed call is logged like a good one, so create stands twice; exception_message and
  // describe leave no entry.
  std::vector<Call> calls;
  for (const auto& e : test_->log()) calls.push_back(e.call);
  EXPECT_EQ(calls, (std::vector<Call>{Call::kLoad, Call::kCreate, Call::kCreate, Call::kLogin}));
}

TEST(FocusBackendTest, ChosenFromTheSettingTheMakersInterfaceIsMissing) {
  const Backend* previous = set_backend(nullptr);
  ASSERT_EQ(setenv("QD_FOCUS_BACKEND", "mtb", 1), 0);
  // The setting changed after the last choice, so null drops that choice once more and backend()
  // goes by the new value.
  set_backend(nullptr);
  EXPECT_EQ(backend()->name, "mtb");
  Handle ex = kNone, assembly = kNone, conn = kNone;
  EXPECT_EQ(current().load(&assembly, &ex), kErrNoAssembly);
  EXPECT_EQ(assembly, kNone);
  EXPECT_EQ(current().create(&conn, &ex), kErrException);   // nothing loaded
  EXPECT_NE(current().describe(kErrNoAssembly).find("does not exist on Linux"), std::string::npos);
  ASSERT_EQ(unsetenv("QD_FOCUS_BACKEND"), 0);
  set_backend(nullptr);
  EXPECT_EQ(backend()->name, "sim");
  EXPECT_EQ(backend()->drive, &sim_drive());
  set_backend(previous);
}

}  // namespace
