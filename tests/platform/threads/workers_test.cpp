// Worker threads and the polling wait: still running, bounded waits on the fake clock, joins.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "platform/clock/clock.h"
#include "platform/threads/threads.h"
#include "platform/threads/threads_fault.h"

namespace {

using namespace plat::threads;

// Runs functions on worker threads and follows a handle through its life: running, waits that run
// out in fake time, and the join that delivers the result and ends the handle. The gated functions
// spin on an atomic flag, so the test decides when a worker returns. Further tests cover a worker
// that waits for itself, a refused start, the polling wait by itself, and a forked process that
// exits without joining.
struct Gate {
  std::atomic<bool> open{false};
};
int gated(void* arg) {
  while (!static_cast<Gate*>(arg)->open.load()) yield();
  return 11;
}

class WorkerThreads : public ::testing::Test {
 protected:
  void TearDown() override {
    // Opened first so that a worker still spinning can return; gate_ is destroyed with the fixture
    // soon after.
    gate_.open = true;
    worker_reset();
  }
  Gate gate_;
};

TEST_F(WorkerThreads, RunsUntilItsFunctionReturnsAndJoinsWithTheResult) {
  plat::clock::FakeClock clock(0.0, 0.01);
  int h = 0;
  ASSERT_EQ(worker_start(gated, &gate_, kPriorityAboveNormal, &h), kOk);
  ASSERT_GT(h, 0);
  EXPECT_EQ(worker_running(h), 1);
  EXPECT_EQ(worker_wait(h, 5.0), kErrTimeout);
  EXPECT_GE(clock.time(), 5.0);
  EXPECT_EQ(worker_running(h), 1);
  gate_.open = true;
  EXPECT_EQ(worker_wait(h, 5.0), kOk);
  EXPECT_EQ(worker_running(h), 0);
  int result = 0;
  EXPECT_EQ(worker_join(h, &result), kOk);
  EXPECT_EQ(result, 11);
  // The rows are evaluated in order. The start without a function is given &h, so it stands after
  // the calls that need the old handle.
  const struct {
    const char* name;
    int rc;
    int want;
  } kCases[] = {
      {"running after the join", worker_running(h), kErrBadHandle},
      {"wait after the join", worker_wait(h, 0), kErrBadHandle},
      {"second join", worker_join(h, nullptr), kErrBadHandle},
      {"start without a function", worker_start(nullptr, nullptr, 0, &h), kErrBadArgument},
      {"start without a place", worker_start(gated, &gate_, 0, nullptr), kErrBadArgument},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.rc, c.want);
  }
}

// Spins until the test has stored the handle, then folds both refusals into one result: 1 if the
// wait and the join each gave kErrWrongThread.
int waits_for_itself(void* arg) {
  auto* h = static_cast<std::atomic<int>*>(arg);
  while (h->load() == 0) yield();
  const int wait = worker_wait(h->load(), 0);
  const int join = worker_join(h->load(), nullptr);
  return wait == kErrWrongThread && join == kErrWrongThread ? 1 : 0;
}

TEST_F(WorkerThreads, AWorkerCannotWaitForOrJoinItself) {
  std::atomic<int> shared{0};
  int h = 0;
  ASSERT_EQ(worker_start(waits_for_itself, &shared, 0, &h), kOk);
  shared = h;
  ASSERT_EQ(worker_wait(h, -1), kOk);   // a join now would take the handle away from it
  int result = 0;
  ASSERT_EQ(worker_join(h, &result), kOk);
  EXPECT_EQ(result, 1);
}

// The refused start overwrites the 9 in h with 0, and the failure is used up after one start, so
// the next one succeeds.
TEST_F(WorkerThreads, ARefusedStartLeavesNoHandle) {
  plat::threads_test::FailStarts fail(1);
  int h = 9;
  EXPECT_EQ(worker_start(gated, &gate_, 0, &h), kErrNoThread);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(fail.fired(), 1);
  gate_.open = true;
  ASSERT_EQ(worker_start(gated, &gate_, 0, &h), kOk);
  EXPECT_EQ(worker_join(h, nullptr), kOk);
}

TEST_F(WorkerThreads, WaitUntilPollsTheConditionWithinItsBound) {
  plat::clock::FakeClock clock(0.0, 0.5);
  int polls = 0;
  EXPECT_TRUE(wait_until([&] { return ++polls == 3; }, 5.0));
  EXPECT_EQ(polls, 3);
  polls = 0;
  EXPECT_FALSE(wait_until([&] { return ++polls < 0; }, 5.0));
  // About one poll for each half second of the bound, with no real waiting.
  EXPECT_GE(polls, 5);
  // A bound of 5.0 in steps of 0.5 gives about 10 polls; the limits of 5 and 12 leave room for how
  // the ends are counted.
  EXPECT_LE(polls, 12);
  EXPECT_FALSE(wait_until(nullptr, 1.0));
}

}  // namespace

namespace {

// A program that ends with a pool function and a worker still known must end normally.
TEST(ThreadsAtExit, AProgramEndsWithoutJoiningFirst) {
  // The exit under test would end the test program itself, so a child process does it and the
  // parent judges its status. Code 3 marks a failed setup; it leaves through _exit, which skips
  // the static destruction being tested.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int id = 0, h = 0;
    const auto quick = [](void*) { return 0; };
    if (pool_schedule(quick, nullptr, 0, &id) != kOk || worker_start(quick, nullptr, 0, &h) != kOk)
      _exit(3);
    std::exit(0);   // static destruction joins them
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
