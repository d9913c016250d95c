// The automatic Y maximum's state.
#include "app/display/trace_ymax.h"

namespace tpxm {

int32_t calculate_ymax = 0;
std::array<double, kYmaxKinds> max_yval{};

void trace_ymax_reset() {
  calculate_ymax = 0;
  max_yval.fill(0.0);
}

}  // namespace tpxm
