// The last rates of each module, none read at load.
#include "app/datadisplay/rate_display.h"

namespace tpxm {

std::array<rate_values, 4> rates{};

void rate_display_reset() { rates = {}; }

}  // namespace tpxm
