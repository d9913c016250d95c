// Start values of the seven FCS model parameters: triplet fraction T (per cent), molecules N,
// triplet time, fraction F of the first component (per cent), the two diffusion times and the
// structure parameter. Times are in the unit of the correlation-time axis.
#pragma once

#include <array>

namespace tpxm {

inline constexpr std::array<double, 7> defaultFITpar{60.0, 1.0, 0.3, 100.0, 60.0, 200.0, 2.5};

}  // namespace tpxm
