// Setter cases of the scan and image geometry ids (declarations other code needs now).
#pragma once

#include <cstdint>

namespace tpxm {

// The flyback Y and X as last requested through SP_FLB_Y and SP_FLB_X.
extern int32_t flby_orig, flbx_orig;

}  // namespace tpxm
