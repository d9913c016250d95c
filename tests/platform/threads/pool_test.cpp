// The thread pool: one run per scheduled id, states, priorities, waits on the fake clock, ids.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/threads/threads.h"
#include "platform/threads/threads_fault.h"
#include "platform/ui/ui.h"

namespace {

using namespace plat::threads;

// A function that runs until its gate opens, so a test decides when it returns.
struct Gated {
  std::atomic<bool> open{false};
  std::atomic<int> runs{0};
  // A plain int, so a test must set it before it opens the gate: the store to open publishes it to
  // the pool thread, which reads it only after leaving its loop.
  int value = 0;
};
// Counts the run on entry, so runs == 1 tells a test that the function has started, not that it
// has finished.
int gated_fn(void* data) {
  auto* g = static_cast<Gated*>(data);
  ++g->runs;
  while (!g->open.load()) yield();
  return g->value;
}

class PoolThreads : public ::testing::Test {
 protected:
  void TearDown() override {
    // The gates open before pool_reset because the reset waits for running functions; one still
    // spinning on a closed gate would hang the teardown.
    for (Gated& g : gates_) g.open = true;
    pool_reset();
    plat::ui::reset();
  }
  // Two more gates than the pool has threads: enough to occupy every thread and still have two
  // functions left to queue.
  std::array<Gated, kPoolThreads + 2> gates_;
};

// Folds a failed pool_status into -1, so a test can check with one comparison that an id is no
// longer known.
int status_of(int id) {
  int s = 0;
  return pool_status(id, &s) == kOk ? s : -1;
}

TEST_F(PoolThreads, EveryScheduledFunctionRunsOnceAndKeepsItsResult) {
  constexpr int kCount = 64;
  std::array<std::atomic<int>, kCount> runs{};
  std::array<int, kCount> ids{};
  for (int i = 0; i < kCount; ++i)
    ASSERT_EQ(pool_schedule(
                  [](void* d) {
                    ++*static_cast<std::atomic<int>*>(d);
                    return 7;
                  },
                  &runs[i], kPriorityNormal, &ids[i]),
              kOk);
  for (int i = 0; i < kCount; ++i) {
    ASSERT_GT(ids[i], 0);
    for (int j = 0; j < i; ++j) ASSERT_NE(ids[i], ids[j]);
    ASSERT_EQ(pool_wait(ids[i], -1, kWaitPlain), kOk);
    EXPECT_EQ(status_of(ids[i]), kStatusFinished);
    int value = 0;
    EXPECT_EQ(pool_result(ids[i], &value), kOk);
    EXPECT_EQ(value, 7);
  }
  // Finished functions no longer count as pending, even though their ids are released only in the
  // loop below.
  EXPECT_EQ(pool_pending(), 0);
  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(runs[i].load(), 1) << "function " << i;
    EXPECT_EQ(pool_release(ids[i]), kOk);
    EXPECT_EQ(status_of(ids[i]), -1);
  }
}

TEST_F(PoolThreads, AFullPoolQueuesAndRunsTheHighestPriorityFirst) {
  std::array<int, kPoolThreads> busy{};
  for (int i = 0; i < kPoolThreads; ++i)
    ASSERT_EQ(pool_schedule(gated_fn, &gates_[i], 0, &busy[i]), kOk);
  // All threads must be inside a gated function first; with one still free, the next two functions
  // could start at once instead of queueing.
  for (int i = 0; i < kPoolThreads; ++i)
    ASSERT_TRUE(wait_until([&] { return status_of(busy[i]) == kStatusRunning; }, -1));
  Gated& low = gates_[kPoolThreads];
  Gated& high = gates_[kPoolThreads + 1];
  int low_id = 0, high_id = 0;
  ASSERT_EQ(pool_schedule(gated_fn, &low, kPriorityNormal, &low_id), kOk);
  ASSERT_EQ(pool_schedule(gated_fn, &high, kPriorityHighest, &high_id), kOk);
  EXPECT_EQ(status_of(low_id), kStatusQueued);
  EXPECT_EQ(status_of(high_id), kStatusQueued);
  EXPECT_EQ(pool_pending(), kPoolThreads + 2);
  // One thread comes free: it takes the later but higher one.
  gates_[0].open = true;
  ASSERT_TRUE(wait_until([&] { return high.runs.load() == 1; }, -1));
  EXPECT_EQ(status_of(high_id), kStatusRunning);
  EXPECT_EQ(status_of(low_id), kStatusQueued);
  EXPECT_EQ(low.runs.load(), 0);
}

TEST_F(PoolThreads, FunctionsScheduledTogetherRunTogetherOnAWarmPool) {
  // A thread of the pool is free before the burst: it takes only one of them.
  int id = 0;
  ASSERT_EQ(pool_schedule([](void*) { return 0; }, nullptr, 0, &id), kOk);
  ASSERT_EQ(pool_wait(id, -1, kWaitPlain), kOk);
  std::array<int, kPoolThreads> ids{};
  for (int i = 0; i < kPoolThreads; ++i)
    ASSERT_EQ(pool_schedule(gated_fn, &gates_[i], 0, &ids[i]), kOk);
  // No gate opens before TearDown, so the functions can all have started only if each has a thread
  // of its own. If two were given to the one idle thread, the second would stay queued behind a
  // closed gate and its wait would run out after 10 seconds.
  for (int i = 0; i < kPoolThreads; ++i)
    EXPECT_TRUE(wait_until([&] { return gates_[i].runs.load() == 1; }, 10.0)) << "function " << i;
}

TEST_F(PoolThreads, WaitsRunOutOnTheFakeClock) {
  plat::clock::FakeClock clock(100.0, 0.01);
  int id = 0;
  ASSERT_EQ(pool_schedule(gated_fn, &gates_[0], 0, &id), kOk);
  EXPECT_EQ(pool_wait(id, 5.0, kWaitPlain), kErrTimeout);
  // The clock starts at 100, so a bound of 5 ends at 105 in fake time.
  EXPECT_GE(clock.time(), 105.0);
  // A bound of 0 only asks for the present state: a timeout while the gate is closed, kOk further
  // down once the function has finished.
  EXPECT_EQ(pool_wait(id, 0.0, kWaitPlain), kErrTimeout);
  int value = 0;
  EXPECT_EQ(pool_result(id, &value), kErrNotFinished);
  gates_[0].value = -3;
  gates_[0].open = true;
  EXPECT_EQ(pool_wait(id, 5.0, kWaitPlain), kOk);
  EXPECT_EQ(pool_wait(id, 0.0, kWaitPlain), kOk);
  EXPECT_EQ(pool_result(id, &value), kOk);
  EXPECT_EQ(value, -3);
}

// The function can only end once the user-interface thread has run a call it posted.
struct Handshake {
  std::atomic<bool> seen{false};
};
// Spins until the posted call has set seen, so it cannot return unless somebody runs the deferred
// calls meanwhile.
int posts_and_waits(void* data) {
  auto* h = static_cast<Handshake*>(data);
  plat::ui::post_deferred_call([](void* d) { static_cast<Handshake*>(d)->seen = true; }, h);
  while (!h->seen.load()) yield();
  return 0;
}

TEST_F(PoolThreads, AWaitThatProcessesEventsRunsTheCallsThatTheFunctionPosts) {
  plat::clock::FakeClock clock(0.0, 0.01);
  Handshake h;
  int id = 0;
  ASSERT_EQ(pool_schedule(posts_and_waits, &h, 0, &id), kOk);
  // A plain wait leaves the posted call lying, so the function cannot end and the wait runs out;
  // the same wait with kWaitProcessEvents runs the call and succeeds.
  EXPECT_EQ(pool_wait(id, 1.0, kWaitPlain), kErrTimeout);
  EXPECT_FALSE(h.seen.load());
  EXPECT_EQ(pool_wait(id, 5.0, kWaitProcessEvents), kOk);
  EXPECT_TRUE(h.seen.load());
}

// The function may start before pool_schedule has given the test its id, so it spins until the
// test stores one. It hands the code of its own wait back as its result.
int waits_for_itself(void* data) {
  auto* id = static_cast<std::atomic<int>*>(data);
  while (id->load() == 0) yield();
  return pool_wait(id->load(), 0.0, kWaitPlain);
}

TEST_F(PoolThreads, AFunctionCannotWaitForItself) {
  std::atomic<int> shared_id{0};
  int id = 0;
  ASSERT_EQ(pool_schedule(waits_for_itself, &shared_id, 0, &id), kOk);
  shared_id = id;
  ASSERT_EQ(pool_wait(id, -1, kWaitPlain), kOk);
  int value = 0;
  ASSERT_EQ(pool_result(id, &value), kOk);
  EXPECT_EQ(value, kErrWrongThread);
}

TEST_F(PoolThreads, AReleasedUnfinishedFunctionStillRunsToItsEnd) {
  int id = 0;
  ASSERT_EQ(pool_schedule(gated_fn, &gates_[0], 0, &id), kOk);
  EXPECT_EQ(pool_release(id), kOk);
  EXPECT_EQ(status_of(id), -1);
  EXPECT_EQ(pool_wait(id, 0, kWaitPlain), kErrBadId);
  EXPECT_EQ(pool_pending(), 1);
  gates_[0].open = true;
  // The id is gone and cannot be waited for, so the pending count is the way left to see the
  // function end.
  ASSERT_TRUE(wait_until([] { return pool_pending() == 0; }, -1));
  EXPECT_EQ(gates_[0].runs.load(), 1);
}

TEST_F(PoolThreads, BadCallsAndRefusedStartsAreErrors) {
  // The 5 in id shows that a refused call writes 0 over it.
  int id = 5, value = 0, status = 0;
  EXPECT_EQ(pool_schedule(nullptr, nullptr, 0, &id), kErrBadArgument);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(pool_schedule(gated_fn, &gates_[0], 0, nullptr), kErrBadArgument);
  // The calls run while the table is built and the loop only compares their codes. The row without
  // a place also uses an unknown id, so it shows that the missing pointer is reported first.
  const struct {
    const char* name;
    int rc;
    int want;
  } kCases[] = {
      {"status of an unknown id", pool_status(42, &status), kErrBadId},
      {"status without a place", pool_status(42, nullptr), kErrBadArgument},
      {"result of an unknown id", pool_result(42, &value), kErrBadId},
      {"wait for an unknown id", pool_wait(42, 1.0, kWaitPlain), kErrBadId},
      {"release of an unknown id", pool_release(42), kErrBadId},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.rc, c.want);
  }
  {
    plat::threads_test::FailStarts fail(1);
    id = 5;
    EXPECT_EQ(pool_schedule(gated_fn, &gates_[0], 0, &id), kErrNoThread);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(fail.fired(), 1);
    gates_[0].open = true;
    ASSERT_EQ(pool_schedule(gated_fn, &gates_[0], 0, &id), kOk);
    EXPECT_EQ(fail.fired(), 1);
  }
  ASSERT_EQ(pool_wait(id, -1, kWaitPlain), kOk);
  // One run in total: the refused schedule left nothing in the queue that could run later beside
  // the accepted one.
  EXPECT_EQ(gates_[0].runs.load(), 1);
  EXPECT_EQ(error_text(kErrNoThread), "Could not create a thread");
  EXPECT_EQ(error_text(12345), "");
}

TEST_F(PoolThreads, ResetWaitsForTheRunningFunctionsAndStartsAfresh) {
  int id = 0;
  ASSERT_EQ(pool_schedule(gated_fn, &gates_[0], 0, &id), kOk);
  std::atomic<bool> reset_done{false};
  int worker = 0;
  // The reset blocks until the gated function returns, so it runs on a worker; called from the
  // test thread it would keep the gate from being opened and hang.
  ASSERT_EQ(worker_start(
                [](void* d) {
                  pool_reset();
                  *static_cast<std::atomic<bool>*>(d) = true;
                  return 0;
                },
                &reset_done, 0, &worker),
            kOk);
  plat::clock::FakeClock clock(0.0, 0.01);
  EXPECT_EQ(worker_wait(worker, 1.0), kErrTimeout);
  EXPECT_FALSE(reset_done.load());
  gates_[0].open = true;
  EXPECT_EQ(worker_join(worker, nullptr), kOk);
  EXPECT_TRUE(reset_done.load());
  EXPECT_EQ(status_of(id), -1);
  ASSERT_EQ(pool_schedule(gated_fn, &gates_[1], 0, &id), kOk);
  // Numbering starts again at 1 after a reset, so an id kept from before may name a new function.
  EXPECT_EQ(id, 1);
}

}  // namespace
