// Setter cases of the FIFO, photon-file and channel ids (declarations other code needs now).
#pragma once

#include <cstdint>

namespace tpxm {

// Bits 0 and 1 choose which parts of SP_MST_CLK the next call applies; the caller sets it just
// before the call.
extern int16_t dig_flags_mask;

}  // namespace tpxm
