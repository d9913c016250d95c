// The one time base of the system (monotonic seconds, waits, today's date) with a fake for tests.
#pragma once

#include <string_view>

namespace plat::clock {

struct Date {
  int year;   // four digits
  int month;  // 1..12
  int day;    // 1..31
};

// A moment of the local wall-clock time.
struct LocalTime {
  Date date;
  int hour;    // 0..23
  int minute;  // 0..59
  int second;  // 0..60
};

// A back end is a table of operations, chosen once and replaced only by tests.
struct Backend {
  std::string_view name;     // "steady", "fake"
  double (*now)();           // seconds since an arbitrary moment of the process; never decreases
  void (*sleep)(double s);   // blocks the caller for s seconds (s <= 0 returns at once)
  Date (*today)();           // the local calendar date
  LocalTime (*local_time)(); // the local date and time of day
};

extern const Backend kSteadyBackend;

// Seconds of the current back end's monotonic clock.
double now();
// Blocks the calling thread for `seconds`; under the fake clock it advances the fake time instead.
void sleep(double seconds);
// Today's local date.
Date today();
// The local date and time of day.
LocalTime local_time();

// The moment `t` as seconds since 1970-01-01 00:00:00 of the same calendar (no time zone, no
// leap seconds: a second of 60 counts as the next minute's first). False, and *seconds left
// alone, for a month outside 1..12, a day not in its month, an hour, minute or second out of
// range, or a year outside 1..9999.
bool calendar_seconds(const LocalTime& t, long long* seconds);

// Replaces the back end; nullptr restores the steady clock. Returns the previous back end.
const Backend* set_backend(const Backend* backend);
const Backend* backend();

// Installs a fake clock for the lifetime of the object: time starts at `start` seconds, moves
// only through `advance`, `sleep`, or by `step_per_poll` after every reading of `now`, so
// timeouts that poll the clock run out without real waiting.
class FakeClock {
 public:
  explicit FakeClock(double start = 1000.0, double step_per_poll = 0.0);
  ~FakeClock();
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  void advance(double seconds);
  void set_step(double step_per_poll);
  void set_today(Date d);
  // The wall-clock time the fake shows (its date is today's); it does not move by itself.
  void set_local_time(LocalTime t);
  double time() const;        // the fake time without advancing it
  double slept() const;       // total seconds asked of `sleep` since installation

 private:
  const Backend* previous_;
};

}  // namespace plat::clock
