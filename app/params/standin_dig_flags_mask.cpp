// Stand-in: the SP_MST_CLK case owns this mask (set by the caller, cleared by the case).
#include "app/params/setter_cases_fifo.h"

namespace tpxm {

int16_t dig_flags_mask = 0;

}  // namespace tpxm
