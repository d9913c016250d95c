/*
 * Checks the time functions over both kinds of backend. With no fake in scope, readings and sleeps
 * go to the steady backend and take real time; while a FakeClock lives, the same free functions
 * work on its simulated time, and its destruction puts the earlier backend back.
 */
#include "platform/clock/clock.h"

#include <gtest/gtest.h>

namespace plat::clock {
namespace {

TEST(Clock, SteadyClockNeverGoesBackAndSleepWaits) {
  ASSERT_EQ(backend(), &kSteadyBackend);
  const double t0 = now();
  sleep(0.002);
  const double t1 = now();
  EXPECT_GE(t1 - t0, 0.002);
  sleep(-1.0);  // returns at once
  EXPECT_GE(now(), t1);
}

TEST(Clock, FakeClockMovesOnlyWhenTold) {
  FakeClock fake(50.0);
  EXPECT_EQ(now(), 50.0);
  EXPECT_EQ(now(), 50.0);
  fake.advance(1.5);
  EXPECT_EQ(now(), 51.5);
  sleep(2.0);
  EXPECT_EQ(now(), 53.5);
  EXPECT_EQ(fake.slept(), 2.0);
}

TEST(Clock, FakeClockStepsOnEveryReading) {
  FakeClock fake(0.0, 0.25);
  EXPECT_EQ(now(), 0.0);
  EXPECT_EQ(now(), 0.25);
  // time() looks without stepping: the two readings above moved the clock by 0.25 each.
  EXPECT_EQ(fake.time(), 0.5);
  // a poll loop with a 1 s timeout ends after four more readings
  const double start = now();
  // start is 0.5, so the readings 0.75, 1.0 and 1.25 each count a poll, and 1.5 ends the loop.
  int polls = 0;
  while (now() - start < 1.0) ++polls;
  EXPECT_EQ(polls, 3);
}

TEST(Clock, FakeClockRestoresThePreviousBackendAndDate) {
  {
    FakeClock fake;
    fake.set_today({2031, 12, 24});
    EXPECT_EQ(today().year, 2031);
    EXPECT_EQ(today().day, 24);
    EXPECT_EQ(local_time().date.year, 2031);
    fake.set_local_time({{2026, 1, 2}, 3, 4, 5});
    const LocalTime t = local_time();
    EXPECT_EQ(today().day, 2);
    EXPECT_EQ(t.hour * 10000 + t.minute * 100 + t.second, 30405);
  }
  EXPECT_EQ(backend(), &kSteadyBackend);
  const LocalTime t = local_time();
  EXPECT_TRUE(t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60);
  const Date d = today();
  EXPECT_GE(d.year, 2024);
  EXPECT_TRUE(d.month >= 1 && d.month <= 12);
}

}  // namespace
}  // namespace plat::clock
