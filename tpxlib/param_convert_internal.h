// Conversions of a requested parameter value shared by the TPX and EVT parameter rules.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace tpx {

// The exact unsigned 32-bit request of a word parameter while the program's word setter
// applies it, else null: the word rules take it in place of the float request, which cannot
// carry bits at 2^24 and above exactly.
inline thread_local const uint32_t* exact_word_request = nullptr;

// The request as an integer, truncated toward zero; NaN gives 0 and the range is held.
inline int32_t to_int(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483520.0f) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// The request converted to an unsigned 32-bit integer; a negative request wraps as a 32-bit
// conversion of its integer part does.
inline uint32_t to_u32(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 4294967040.0f) return 0xFFFFFFFFu;
  if (v <= -2147483648.0f) return 0x80000000u;
  return static_cast<uint32_t>(static_cast<int64_t>(v));
}

// Rounded to the nearest integer, halves away from zero; NaN gives 0 and the range is held.
inline int32_t rounded(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<int32_t>(std::lround(std::clamp(v, -2e9, 2e9)));
}

// A word parameter's request: the exact word when one is pending, else the float request
// truncated; 64 bits wide so that a word with bit 31 set keeps its unsigned value.
inline int64_t word_request(float v) {
  return exact_word_request != nullptr ? int64_t{*exact_word_request} : int64_t{to_int(v)};
}

}  // namespace tpx
