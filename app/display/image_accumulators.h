// The FIFO image-trace accumulators: one array of counts per 3D trace, which the photon
// analysis feeds in FIFO-image mode and the 3D display draws from.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "app/display/window_slot.h"

namespace tpxm {

// The accumulator of each trace slot, its counts row after row (element = row x columns +
// column), and its number of elements; empty until a 3D layout sizes it.
extern std::array<std::vector<uint32_t>, WindowSlot::kCount> zArr;
extern std::array<int32_t, WindowSlot::kCount> zArr_size;

// The largest accumulator: 2^29 counts (2 GiB).
inline constexpr uint64_t kMaxAccumulatorElements = uint64_t{1} << 29;

// Gives the accumulator of `slot` `n` elements: new ones are zero, the others keep what they
// held. False when n exceeds kMaxAccumulatorElements or memory is short; the slot then has no
// array and size 0, so that nothing is drawn from or counted into it.
[[nodiscard]] bool size_accumulator(WindowSlot slot, uint64_t n);

// Counts one photon (module, routing channel or EVT input, image line and pixel, time bin) in
// every image-trace accumulator that matches it.
void add_photon_to_zArr(int module, uint32_t channel, uint32_t line, uint32_t pixel,
                        uint32_t time);

// Frees the image-trace accumulators (program end).
void freezArray();

// No accumulator allocated.
void image_accumulators_reset();

}  // namespace tpxm
