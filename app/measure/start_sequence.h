// The start of a measurement: entering the run status from idle, stopped or interrupted.
#pragma once

#include <cstdint>

namespace tpxm {

// Enters 200 from `previous` (100, 400 or 700): starts a new measurement, or continues the
// interrupted step. 1 when the measurement runs (or waits for its start position), 0 when the
// start failed.
int16_t start_run(int16_t previous);

}  // namespace tpxm
