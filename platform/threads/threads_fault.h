// Test support: make thread starts (pool schedules and worker starts) fail as if the system
// refused another thread, and hold pool functions at their start so a test sees them busy.
#pragma once

namespace plat::threads_test {

// While alive, the next `count` starts fail with kErrNoThread (count -1: every start). One at
// a time; the starts go through again when it goes out of scope.
class FailStarts {
 public:
  explicit FailStarts(int count = 1);
  ~FailStarts();
  FailStarts(const FailStarts&) = delete;
  FailStarts& operator=(const FailStarts&) = delete;

  int fired() const;  // how many starts were made to fail
};

// While alive, counts the pool functions that begin to run and, while closed, makes them wait
// just before they run (their status is then running). Opening it, or its end, lets the
// waiting ones go on. One at a time.
class PoolGate {
 public:
  explicit PoolGate(bool closed = false);
  ~PoolGate();
  PoolGate(const PoolGate&) = delete;
  PoolGate& operator=(const PoolGate&) = delete;

  void close();
  void open();
  int waiting() const;  // functions waiting at the gate now
  int started() const;  // functions that reached the gate since it was made
};

}  // namespace plat::threads_test
