// The main panel's parameter controls as the rest of the program refreshes them.
#pragma once

namespace tpxm {

// With controls >= 0 prepares the main panel's CFD, TAC and SYNC controls from the current
// parameters; `windows` selects the windows refreshed with them.
void initialize_meas_panel(int controls, int windows);

}  // namespace tpxm
