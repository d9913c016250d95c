// Locking the side panels (system parameters, devices, setups, files) for input while a
// measurement runs or a separate data-display window is open; panels stay visible.
#pragma once

namespace tpxm {

// Mode 0 switches the input of every shown side panel off, 1 on again. The scanner panel is
// switched only while no measurement is in progress; in a flow mode the system-parameter
// panel's memory-bank control is refreshed. The main panel is not touched.
void enable_spar_panel(int mode);

}  // namespace tpxm
