// The automatic Y maximum of the curve windows: the display kind being measured and the largest
// value found per kind.
#pragma once

#include <array>
#include <cstdint>

namespace tpxm {

inline constexpr int kYmaxKinds = 16;
extern int32_t calculate_ymax;                    // the display kind whose maximum is sought
extern std::array<double, kYmaxKinds> max_yval;   // per display kind the largest value

void trace_ymax_reset();

}  // namespace tpxm
