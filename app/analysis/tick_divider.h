// Division of tick counts by a fixed bin width without a hardware division per photon: a
// width of 1 passes the count through, widths below 2^32 multiply counts below 2^32 by a
// precomputed 64-bit reciprocal (ceil(2^64 / width), exact for every 32-bit count), anything
// larger divides.
#pragma once

#include <cstdint>

namespace tpxm {

enum class TickDivKind { kOne, kReciprocal, kDivide };

struct TickDivider {
  uint64_t width = 1;
  uint64_t recip = 0;  // ceil(2^64 / width) for kReciprocal
  TickDivKind kind = TickDivKind::kOne;
};

// The divider for `width` ticks (0 taken as 1) and counts up to `max_count`.
inline TickDivider make_tick_divider(uint64_t width, uint64_t max_count) {
  TickDivider d;
  d.width = width == 0 ? 1 : width;
  if (d.width == 1) return d;
  if (d.width <= 0xFFFFFFFFu && max_count <= 0xFFFFFFFFu) {
    d.kind = TickDivKind::kReciprocal;
    d.recip = UINT64_MAX / d.width + 1;
    return d;
  }
  d.kind = TickDivKind::kDivide;
  return d;
}

// count / width for a divider of kind K; with kReciprocal only the low 32 bits of `count` are
// used.
template <TickDivKind K>
inline uint64_t divide_ticks(const TickDivider& d, uint64_t count) {
  if constexpr (K == TickDivKind::kOne) {
    return count;
  } else if constexpr (K == TickDivKind::kReciprocal) {
    return static_cast<uint64_t>((static_cast<unsigned __int128>(d.recip) * uint32_t(count)) >>
                                 64);
  } else {
    return count / d.width;
  }
}

// The same with the kind chosen at run time.
inline uint64_t divide_ticks(const TickDivider& d, uint64_t count) {
  switch (d.kind) {
    case TickDivKind::kOne: return divide_ticks<TickDivKind::kOne>(d, count);
    case TickDivKind::kReciprocal: return divide_ticks<TickDivKind::kReciprocal>(d, count);
    case TickDivKind::kDivide: break;
  }
  return divide_ticks<TickDivKind::kDivide>(d, count);
}

}  // namespace tpxm
