// Test support: make the n-th file-system call of chosen kinds fail, once or from then on.
#pragma once

#include <cerrno>

#include "platform/fs/fs.h"

namespace plat::fs_test {

enum Kind : unsigned {
  kOpen = 1u << 0,
  kClose = 1u << 1,
  kRead = 1u << 2,
  kWrite = 1u << 3,  // write, pwrite and writev
  kSeek = 1u << 4,
  kSync = 1u << 5,
  kRename = 1u << 6,
  kUnlink = 1u << 7,
  kStat = 1u << 8,  // stat and fstat
  kAccess = 1u << 9,
  kTruncate = 1u << 10,
  kLock = 1u << 11,
  kMkdir = 1u << 12,
  kAll = 0x1fffu,
};

// While alive, call number `n` (counting from 0 over the calls of the chosen kinds) fails
// with `error`; with `persistent` every later call of those kinds fails too. Restores the
// operations that were in force when it goes out of scope. One at a time.
class FailNth {
 public:
  explicit FailNth(int n, unsigned kinds = kAll, bool persistent = false, int error = EIO);
  ~FailNth();
  FailNth(const FailNth&) = delete;
  FailNth& operator=(const FailNth&) = delete;

  int fired() const;  // how many calls were made to fail
  int calls() const;  // how many calls of the chosen kinds were seen

 private:
  fs::Ops previous_;
};

}  // namespace plat::fs_test
