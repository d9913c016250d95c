// The rate and sync display: the last count rates read of each module.
#pragma once

#include <array>
#include <cstdint>

#include "app/measure/meas_codes.h"
#include "tpxlib/tpx_capi.h"

namespace tpxm {

extern std::array<rate_values, kModuleSlots> rates;  // the last rates read per module slot

// Reads and shows the rates of the modules and the sync LEDs, with the FIFO-usage and
// scan-clock indicators. User-interface thread.
void display_rates_and_sync();
// Fits the main panel's rate labels and texts to the text size of the rates window.
void fit_rate_texts();
// What the display keeps between its cycles: successful reads since the last cycle, cycles
// without a successful read of the active module, and the phase of the simulation replay.
extern int32_t rates_accum_count;
extern int16_t rate_read_failures;
extern int16_t rates_stay_time;

// Starts the minimum and maximum records of each rate of every active module in its
// measurement description.
void check_min_max_rates();

// No rates read.
void rate_display_reset();

}  // namespace tpxm
