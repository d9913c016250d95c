// Program globals of the measurement layout that the analysis reads: the modules in use
// (mod_active, measurement state), the routing channels X (ncx, system setter) and the steps of
// a moments measurement.
#pragma once

#include "app/measure/measure_state.h"
#include "app/params/system_setter.h"

namespace tpxm {

extern int no_of_steps;  // steps of a moments measurement

// Back to the state after load: one step.
void meas_layout_reset();

}  // namespace tpxm
