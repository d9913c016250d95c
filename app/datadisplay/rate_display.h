// The rate and sync display: the last count rates read of each module.
#pragma once

#include <array>

#include "tpxlib/tpx_capi.h"

namespace tpxm {

extern std::array<rate_values, 4> rates;  // the last rates read per module slot

// Reads and shows the rates of the modules and the sync LEDs, with the FIFO-usage and
// scan-clock indicators. User-interface thread.
void display_rates_and_sync();

// No rates read.
void rate_display_reset();

}  // namespace tpxm
