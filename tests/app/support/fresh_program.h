// Test support: the program's state as after load for the lifetime of a scope, and the check
// that the reset of every module really brings the program back there.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tpxm_test {

// Resets every module of the program when it is made and again when it goes. On its way out
// it also compares the program's globals with those after its first reset and fails the test
// for each global the second reset left changed: a module with state and no line in the reset
// table, or a reset that forgets part of its module. A fixture holds one as its
// first member; a row of a table that needs the state after load takes one of its own.
// A case that lends the program memory of its own (a buffer the program would free) gives
// `withdraw`, which takes it back before each reset.
class FreshProgram {
 public:
  explicit FreshProgram(std::function<void()> withdraw = {});
  ~FreshProgram();
  FreshProgram(const FreshProgram&) = delete;
  FreshProgram& operator=(const FreshProgram&) = delete;

  // The names of the program's globals that differ now from their state after the first
  // reset. Empty where the check cannot look (builds without AddressSanitizer, whose allocator
  // tells heap blocks from other words).
  std::vector<std::string> changed_globals() const;

 private:
  std::function<void()> withdraw_;
  std::map<std::string, std::string> after_reset_;  // each global's bytes as a reset leaves them
};

}  // namespace tpxm_test
