// Error texts, yields, the polling wait and the fault seam of thread starts.
#include <array>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/clock/clock.h"
#include "platform/threads/threads.h"
#include "platform/threads/threads_fault.h"
#include "platform/threads/threads_internal.h"

namespace plat::threads {
namespace {

struct ErrorText {
  int code;
  std::string_view text;
};
constexpr std::array kErrorTexts{
    ErrorText{kErrBadArgument, "Invalid argument"},
    ErrorText{kErrBadId, "Invalid thread pool function id"},
    ErrorText{kErrNotFinished, "The thread pool function has not finished"},
    ErrorText{kErrTimeout, "Timed out waiting for the thread"},
    ErrorText{kErrNoThread, "Could not create a thread"},
    ErrorText{kErrBadLock, "Invalid lock handle"},
    ErrorText{kErrLockNotHeld, "The lock is not held by this thread"},
    ErrorText{kErrLockBusy, "The lock is held by another thread"},
    ErrorText{kErrBadHandle, "Invalid thread handle"},
    ErrorText{kErrWrongThread, "A thread cannot wait for itself"},
};

// Polls that only yield before the waits start sleeping.
constexpr int kSpinPolls = 64;
constexpr auto kPollSleep = std::chrono::microseconds(100);

struct Faults {
  std::atomic<int> remaining{0};   // -1: every start fails
  std::atomic<int> fired{0};
} g_faults;

struct Gate {
  std::atomic<bool> active{false}, closed{false};
  std::atomic<int> waiting{0}, started{0};
} g_gate;

}  // namespace

std::string_view error_text(int code) {
  for (const ErrorText& e : kErrorTexts)
    if (e.code == code) return e.text;
  return code == kOk ? "No error" : "";
}

void yield() { std::this_thread::yield(); }

namespace detail {

void poll_pause(int n) {
  // Polls 0 to 63 yield; from poll 64 on each pause sleeps.
  if (n < kSpinPolls) yield();
  else std::this_thread::sleep_for(kPollSleep);
}

bool start_fails() {
  int left = g_faults.remaining.load();
  while (left != 0) {
    // A failed exchange reloads `left`, so two concurrent starts cannot use up the same failure.
    // With `remaining` at 2, two starts take it to 1 and then 0 and fail, and the third sees 0 and
    // goes ahead; a negative count is never decremented.
    if (left < 0 || g_faults.remaining.compare_exchange_weak(left, left - 1)) {
      ++g_faults.fired;
      return true;
    }
  }
  return false;
}

void pass_pool_gate() {
  if (!g_gate.active.load()) return;
  // Counted before the closed test, so functions that pass an open gate count as started too.
  ++g_gate.started;
  if (!g_gate.closed.load()) return;
  ++g_gate.waiting;
  for (int n = 0; g_gate.closed.load(); ++n) poll_pause(n);
  --g_gate.waiting;
}

}  // namespace detail

bool wait_until(const std::function<bool()>& done, double timeout) {
  // Calling an empty std::function would throw, so it counts as not done, without waiting.
  if (!done) return false;
  const double t0 = clock::now();
  for (int n = 0;; ++n) {
    if (done()) return true;
    // `done` may have turned true since the poll above, so it is asked once more before giving up.
    // A timeout of 0 therefore polls up to twice and never pauses.
    if (timeout >= 0 && clock::now() - t0 >= timeout) return done();
    detail::poll_pause(n);
  }
}

}  // namespace plat::threads

namespace plat::threads_test {

FailStarts::FailStarts(int count) {
  // Cleared before `remaining` is set, so a start that fails at once is not lost from the count.
  threads::g_faults.fired = 0;
  threads::g_faults.remaining = count;
}

FailStarts::~FailStarts() { threads::g_faults.remaining = 0; }

int FailStarts::fired() const { return threads::g_faults.fired.load(); }

PoolGate::PoolGate(bool closed) {
  threads::g_gate.started = 0;
  threads::g_gate.closed = closed;
  // Set last: a function that sees the gate active also sees the new `closed` and a fresh
  // `started`.
  threads::g_gate.active = true;
}

PoolGate::~PoolGate() {
  // Waiting functions watch only `closed`, so clearing `active` alone would leave them stuck.
  threads::g_gate.closed = false;
  threads::g_gate.active = false;
}

void PoolGate::close() { threads::g_gate.closed = true; }
void PoolGate::open() { threads::g_gate.closed = false; }
int PoolGate::waiting() const { return threads::g_gate.waiting.load(); }
int PoolGate::started() const { return threads::g_gate.started.load(); }

}  // namespace plat::threads_test
