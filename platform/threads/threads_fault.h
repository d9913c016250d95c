// Test support: make thread starts (pool schedules and worker starts) fail as if the system
// refused another thread.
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

}  // namespace plat::threads_test
