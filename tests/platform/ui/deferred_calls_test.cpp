// Deferred calls posted by other threads while the user-interface thread runs its loop.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/ui/ui.h"

namespace {

using namespace plat::ui;

constexpr int kPosters = 4;
// Four posters of 500 calls make 2000 calls, the count at which record quits the loop.
constexpr int kCallsEach = 500;

// What the calls saw: only the user-interface thread touches it, so it needs no lock.
struct Seen {
  std::thread::id ui_thread;
  // -1 means nothing seen yet, so a poster's first call, number 0, passes the test for last + 1.
  std::vector<int> last{std::vector<int>(kPosters, -1)};
  int calls = 0;
  bool in_order = true;
  bool on_ui_thread = true;
};

struct Call {
  Seen* seen;
  int poster, n;
};

// Compares each call with the previous one of the same poster. Calls of different posters may
// interleave, but a gap, a repeat or a swap within one poster clears in_order.
void record(void* data) {
  const auto* c = static_cast<const Call*>(data);
  Seen& s = *c->seen;
  if (std::this_thread::get_id() != s.ui_thread) s.on_ui_thread = false;
  if (c->n != s.last[c->poster] + 1) s.in_order = false;
  s.last[c->poster] = c->n;
  if (++s.calls == kPosters * kCallsEach) quit_user_interface(3);
}

class DeferredCallThreads : public ::testing::Test {
 protected:
  // Runs on the thread that later runs the loop, so this id is the one record must find. The calls
  // are filled in before a poster can hand out their addresses.
  void SetUp() override {
    reset();
    seen_.ui_thread = std::this_thread::get_id();
    for (int p = 0; p < kPosters; ++p)
      for (int n = 0; n < kCallsEach; ++n) calls_[p][n] = {&seen_, p, n};
  }
  void TearDown() override { reset(); }
  void start_posters() {
    for (int p = 0; p < kPosters; ++p)
      posters_.emplace_back([this, p] {
        for (int n = 0; n < kCallsEach; ++n) post_deferred_call(record, &calls_[p][n]);
      });
  }
  void join_posters() {
    for (auto& t : posters_) t.join();
  }
  Seen seen_;
  Call calls_[kPosters][kCallsEach];
  std::vector<std::thread> posters_;
};

TEST_F(DeferredCallThreads, CallsRunOnceInTheirOrderFromProcessingEvents) {
  start_posters();
  while (seen_.calls < kPosters * kCallsEach) (void)process_system_events();
  join_posters();
  EXPECT_EQ(process_system_events(), 0);
  EXPECT_EQ(seen_.calls, kPosters * kCallsEach);
  EXPECT_TRUE(seen_.in_order);
  EXPECT_TRUE(seen_.on_ui_thread);
}

TEST_F(DeferredCallThreads, TheLoopWaitsForAnOpenSourceAndWakesOnItsCalls) {
  // Opened before the posters start: the queue may run empty between posts, and without a source
  // the loop would then end with kErrNoInput.
  open_input_source();
  start_posters();
  EXPECT_EQ(run_user_interface(), 3);   // the last call quits the loop
  close_input_source();
  join_posters();
  EXPECT_EQ(seen_.calls, kPosters * kCallsEach);
  EXPECT_TRUE(seen_.in_order);
  EXPECT_TRUE(seen_.on_ui_thread);
}

std::atomic<int> g_wakeups{0};

TEST_F(DeferredCallThreads, AWakeupHookHearsOfEveryPost) {
  g_wakeups = 0;
  set_deferred_wakeup([] { ++g_wakeups; });
  start_posters();
  // Joining before the hook is removed keeps a late post from going uncounted. The calls
  // themselves stay queued for the pass below.
  join_posters();
  set_deferred_wakeup(nullptr);
  EXPECT_EQ(g_wakeups.load(), kPosters * kCallsEach);
  EXPECT_TRUE(wait_for_deferred_call(0));
  EXPECT_EQ(process_system_events(), kPosters * kCallsEach);
  EXPECT_FALSE(wait_for_deferred_call(0));
}

TEST_F(DeferredCallThreads, WithoutASourceOrTimerAnIdleLoopEnds) {
  plat::clock::FakeClock clock(0.0);
  EXPECT_EQ(run_user_interface(), kErrNoInput);
  // An open source keeps it waiting; under the fake clock the wait passes on the clock.
  open_input_source();
  // This sleep is in real time, while the loop's own wait moves the fake clock, which is why the
  // time is above 0.0 afterwards.
  std::thread late([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    post_deferred_call([](void*) { quit_user_interface(9); }, nullptr);
  });
  EXPECT_EQ(run_user_interface(), 9);
  late.join();
  close_input_source();
  EXPECT_GT(clock.time(), 0.0);
  close_input_source();   // more closes than opens change nothing
  EXPECT_EQ(run_user_interface(), kErrNoInput);
}

}  // namespace
