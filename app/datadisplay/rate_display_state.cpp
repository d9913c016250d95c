// The last rates of each module and the display's counters, none read at load.
#include "app/datadisplay/rate_display.h"

namespace tpxm {

std::array<rate_values, kModuleSlots> rates{};
int32_t rates_accum_count = 0;
int16_t rate_read_failures = 0;
int16_t rates_stay_time = 0;

void rate_display_reset() {
  rates = {};
  rates_accum_count = 0;
  rate_read_failures = rates_stay_time = 0;
}

}  // namespace tpxm
