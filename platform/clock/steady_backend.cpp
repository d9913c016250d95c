// The real clock: std::chrono::steady_clock, nanosleep and the local calendar.
#include <chrono>
#include <ctime>
#include <thread>

#include "platform/clock/clock.h"

namespace plat::clock {
namespace {

// Serves real time: monotonic seconds and waits come from the C++ standard library, and the date
// and time of day from one conversion of the system time.
double steady_now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void steady_sleep(double s) {
  if (s > 0) std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

LocalTime local_now() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  // tm counts years from 1900 and months from 0, so 124 and 2 become 2024 and 3.
  return {{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday}, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

Date local_today() { return local_now().date; }

}  // namespace

extern const Backend kSteadyBackend = {
    .name = "steady", .now = steady_now, .sleep = steady_sleep, .today = local_today,
                                      .local_time = local_now};

}  // namespace plat::clock
