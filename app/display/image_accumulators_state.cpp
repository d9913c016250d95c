// The accumulator arrays of the 3D traces and their sizing.
#include "app/display/image_accumulators.h"

#include "common/alloc.h"

namespace tpxm {

// Holds each slot's counts and their number side by side; sizing and reset change both together,
// so the recorded size matches the vector.
std::array<std::vector<uint32_t>, WindowSlot::kCount> zArr;
std::array<int32_t, WindowSlot::kCount> zArr_size{};

bool size_accumulator(WindowSlot slot, uint64_t n) {
  std::vector<uint32_t>& a = zArr[slot.index()];
  if (n <= kMaxAccumulatorElements && qd::try_resize(a, static_cast<size_t>(n), "zArr")) {
    // The cast cannot overflow: n is at most 2^29 here.
    zArr_size[slot.index()] = static_cast<int32_t>(n);
    return true;
  }
  // Swapping with an empty temporary gives the memory back, whereas clear() would keep the
  // capacity.
  std::vector<uint32_t>().swap(a);
  zArr_size[slot.index()] = 0;
  return false;
}

void image_accumulators_reset() {
  for (std::vector<uint32_t>& a : zArr) std::vector<uint32_t>().swap(a);
  zArr_size.fill(0);
}

}  // namespace tpxm
