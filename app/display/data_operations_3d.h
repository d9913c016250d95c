// Array operations shared by the data operations of the 3D display and the curve arithmetic of
// the 2D display window.
#pragma once

#include <cstdint>

namespace tpxm {

// Smooths `count` points of `values` in place with the weights 1, 2, 1: every point but the
// first and the last becomes (previous + 2 x point + next) / 4, integer division, all three
// taken from before the pass. Fewer than three points are left as they are.
void smooth_data(int count, uint16_t* values);
// The same for 32-bit points.
void smooth_data_long(int count, uint32_t* values);

}  // namespace tpxm
