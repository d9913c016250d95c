// Display preparation of the MCS-TA traces.
#pragma once

#include "app/display/traces.h"

namespace tpxm {

// Prepares the curve of MCS-TA trace `t` for its window; reads final_hst_calc.
void prepare_mcsta_trace_data(trace_2d* t);

}  // namespace tpxm
