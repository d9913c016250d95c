// Test support: the program's state as after load for the lifetime of a scope, and the check
// that the reset of every module really brings the program back there.
#pragma once

#include <string>
#include <vector>

namespace tpxm_test {

// Resets every module of the program when it is made and again when it goes. On its way out
// it also compares the program's globals with those after the first reset of this process and
// fails the test for each global the reset left changed: a module with state and no line in
// the reset table, or a reset that forgets part of its module. A fixture holds one as its
// first member; a row of a table that needs the state after load takes one of its own.
class FreshProgram {
 public:
  FreshProgram();
  ~FreshProgram();
  FreshProgram(const FreshProgram&) = delete;
  FreshProgram& operator=(const FreshProgram&) = delete;
};

// The names of the program's globals that differ from their state after the first reset of
// the process (taken by the first FreshProgram, or by this call when none was made). Empty
// where the check cannot look (builds without AddressSanitizer, whose allocator tells heap
// blocks from other words).
std::vector<std::string> globals_changed_since_first_reset();

}  // namespace tpxm_test
