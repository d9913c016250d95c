// The main panel's time, CFD, TAC and SYNC controls.
#pragma once

namespace tpxm {

// Shows `value`, the current value of the stepped parameter, in the main panel's controls.
void update_step_para_ctrls(float value);

}  // namespace tpxm
