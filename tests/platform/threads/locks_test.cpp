// Lock handles: exclusion between threads, holds taken again, handle 0, discards.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/threads/threads.h"

namespace {

using namespace plat::threads;

// Checks the rules of the integer lock handles: one thread at a time gets past lock_get, the
// holder may take its lock again and owes a release for each take, calls on handle 0 succeed, and
// a discard makes the handle an error even for a thread that is about to take it or already waits.
// Contention comes from real threads, which are joined before their test ends. TearDown calls
// lock_reset, because some tests end without discarding their lock.
class LockThreads : public ::testing::Test {
 protected:
  void TearDown() override { lock_reset(); }
};

TEST_F(LockThreads, OneHolderAtATime) {
  int h = 0;
  ASSERT_EQ(lock_new(&h), kOk);
  ASSERT_GT(h, 0);
  long counter = 0;   // plain on purpose: only the lock keeps the increments apart
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        ASSERT_EQ(lock_get(h), kOk);
        ++counter;
        ASSERT_EQ(lock_release(h), kOk);
      }
    });
  for (auto& t : threads) t.join();
  // Four threads add 5000 each, 4 * 5000 = 20000; a lost update would leave the sum lower.
  EXPECT_EQ(counter, 20000);
  EXPECT_EQ(lock_discard(h), kOk);
}

TEST_F(LockThreads, TheHolderTakesItAgainAndOthersWait) {
  int h = 0;
  ASSERT_EQ(lock_new(&h), kOk);
  ASSERT_EQ(lock_get(h), kOk);
  ASSERT_EQ(lock_get(h), kOk);
  int got = -1;
  std::thread([&] {
    // Failing to get the lock is no error here: the code is kOk and got turns from -1 to 0.
    EXPECT_EQ(lock_try_get(h, &got), kOk);
    EXPECT_EQ(lock_release(h), kErrLockNotHeld);
    EXPECT_EQ(lock_discard(h), kErrLockBusy);
  }).join();
  EXPECT_EQ(got, 0);
  EXPECT_EQ(lock_release(h), kOk);
  // Still held once: another thread must wait until the last release.
  std::atomic<bool> taken{false};
  std::thread other([&] {
    EXPECT_EQ(lock_get(h), kOk);
    taken = true;
    EXPECT_EQ(lock_release(h), kOk);
  });
  for (int i = 0; i < 1000; ++i) yield();
  EXPECT_FALSE(taken.load());
  EXPECT_EQ(lock_release(h), kOk);
  other.join();
  EXPECT_TRUE(taken.load());
  // Two takes have met two releases, so a third release is refused.
  EXPECT_EQ(lock_release(h), kErrLockNotHeld);
}

TEST_F(LockThreads, HandleZeroIsNoLockAndUnknownHandlesAreErrors) {
  int got = 0;
  const struct {
    const char* name;
    int rc;
    int want;
  } kCases[] = {
      {"get 0", lock_get(0), kOk},
      {"try 0", lock_try_get(0, &got), kOk},
      {"release 0", lock_release(0), kOk},
      {"discard 0", lock_discard(0), kOk},
      {"new without a place", lock_new(nullptr), kErrBadArgument},
      {"get unknown", lock_get(77), kErrBadLock},
      {"try unknown", lock_try_get(77, &got), kErrBadLock},
      {"release unknown", lock_release(77), kErrBadLock},
      {"discard unknown", lock_discard(77), kErrBadLock},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.rc, c.want);
  }
}

TEST_F(LockThreads, DiscardByTheHolderWakesTheWaitersWithAnError) {
  int h = 0;
  ASSERT_EQ(lock_new(&h), kOk);
  ASSERT_EQ(lock_get(h), kOk);
  std::atomic<bool> started{false};
  std::atomic<int> waiter_rc{1};
  std::thread waiter([&] {
    started = true;
    waiter_rc = lock_get(h);
  });
  while (!started.load()) yield();
  // The holder may discard a lock it still holds, while another thread gets kErrLockBusy for the
  // same call.
  EXPECT_EQ(lock_discard(h), kOk);
  waiter.join();
  // The waiter either found the handle gone or woke up to learn it.
  EXPECT_EQ(waiter_rc.load(), kErrBadLock);
  EXPECT_EQ(lock_get(h), kErrBadLock);
  int h2 = 0;
  ASSERT_EQ(lock_new(&h2), kOk);
  EXPECT_NE(h2, h);
}

}  // namespace
