// The fake clock of tests: time moves only when told, or by a fixed step per reading.
#include <mutex>

#include "platform/clock/clock.h"

namespace plat::clock {
namespace {

// Supplies a clock whose time is one mutex-guarded state shared by every FakeClock object.
// Constructing one resets that state and installs the back end, and destroying it puts back the
// back end it replaced. Sleeping returns at once, adding the seconds to both the time and the
// slept total.
struct FakeState {
  std::mutex mu;
  double time = 0;
  double step = 0;
  double slept = 0;
  LocalTime local{{2024, 3, 3}, 12, 0, 0};
} g_fake;

double fake_now() {
  std::lock_guard lock(g_fake.mu);
  const double t = g_fake.time;
  // The step is added after the reading is taken: from 1000 with a step of 0.5, two calls return
  // 1000 and then 1000.5.
  g_fake.time += g_fake.step;
  return t;
}

void fake_sleep(double s) {
  if (s <= 0) return;
  std::lock_guard lock(g_fake.mu);
  g_fake.time += s;
  g_fake.slept += s;
}

Date fake_today() {
  std::lock_guard lock(g_fake.mu);
  return g_fake.local.date;
}

LocalTime fake_local_time() {
  std::lock_guard lock(g_fake.mu);
  return g_fake.local;
}

const Backend kFakeBackend = {.name = "fake",
                              .now = fake_now,
                              .sleep = fake_sleep,
                              .today = fake_today,
                              .local_time = fake_local_time};

}  // namespace

FakeClock::FakeClock(double start, double step_per_poll) {
  {
    std::lock_guard lock(g_fake.mu);
    g_fake.time = start;
    g_fake.step = step_per_poll;
    g_fake.slept = 0;
    g_fake.local = {{2024, 3, 3}, 12, 0, 0};
  }
  // Installed only after the state is set, so the first reading through it starts at the new time.
  previous_ = set_backend(&kFakeBackend);
}

// Nested clocks must end in reverse order of creation; the outer one then continues from the time
// the inner one left.
FakeClock::~FakeClock() { set_backend(previous_); }

void FakeClock::advance(double seconds) {
  std::lock_guard lock(g_fake.mu);
  g_fake.time += seconds;
}

void FakeClock::set_step(double step_per_poll) {
  std::lock_guard lock(g_fake.mu);
  g_fake.step = step_per_poll;
}

void FakeClock::set_today(Date d) {
  std::lock_guard lock(g_fake.mu);
  g_fake.local.date = d;
}

void FakeClock::set_local_time(LocalTime t) {
  std::lock_guard lock(g_fake.mu);
  g_fake.local = t;
}

double FakeClock::time() const {
  std::lock_guard lock(g_fake.mu);
  return g_fake.time;
}

double FakeClock::slept() const {
  std::lock_guard lock(g_fake.mu);
  return g_fake.slept;
}

}  // namespace plat::clock
