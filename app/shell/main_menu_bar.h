// The main menu bar.
#pragma once

namespace tpxm {

// Sets the items of the main menu bar for the current state, mode and module types.
void initialize_meas_bar(int kind);

}  // namespace tpxm
