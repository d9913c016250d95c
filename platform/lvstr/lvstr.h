// Counted-string handles for callers without record support: a handle points to a pointer to
// a block of a 32-bit character count followed by that many bytes (no terminator).
#pragma once

#include <cstdint>

namespace plat::lvstr {

struct LStr {
  int32_t cnt;
  uint8_t str[1];  // `cnt` bytes; the block is allocated to fit them
};
using LStrPtr = LStr*;
using LStrHandle = LStr**;

inline constexpr int32_t kNoError = 0;
inline constexpr int32_t kMemFull = 2;    // the block could not be allocated or resized
inline constexpr int32_t kArgError = 1;   // null handle or negative size

// A new handle whose string has `cnt` bytes (zeroed); nullptr when allocation fails.
LStrHandle new_handle(int32_t cnt = 0);
// Frees the block and the handle; nullptr is ignored.
void dispose_handle(LStrHandle h);
// Resizes the string of `h` to `cnt` bytes, keeping the first bytes; sets the count.
// Returns kNoError, or kMemFull / kArgError with the handle unchanged.
int32_t resize(LStrHandle h, int32_t cnt);

// Tests: make every resize fail with kMemFull while alive.
class FailResize {
 public:
  FailResize();
  ~FailResize();
  FailResize(const FailResize&) = delete;
  FailResize& operator=(const FailResize&) = delete;
};

}  // namespace plat::lvstr
