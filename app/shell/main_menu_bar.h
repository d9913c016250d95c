// The main menu bar and the panel titles: which commands the measurement window and the 2D
// and 3D data displays offer in the current state, the commands and indicators the installed
// modules cannot use (removed once at start), and the title of every parameter panel. (The
// FPGA version text of the information panel: firmware_services.h.)
#pragma once

#include "app/shell/main_window_calls.h"

namespace tpxm {

// Views of the menu bar.
inline constexpr int kViewMeasurement = 0;
inline constexpr int kView2D = 1;
inline constexpr int kView3D = 2;

// Registers the callback of every command of meas_bar under the name the panel file gives it.
void register_meas_bar_callbacks();

// Sets the commands of meas_bar for `view` and the measurement state: dimmed, checked,
// function keys, "Exit" or "Return"; with several modules the common-settings choice, the
// trigger-master and master-clock titles and checks; the module LEDs of the measurement
// window. Never removes a command.
void initialize_meas_bar(int view);

// Once at start, before the main panel is shown: finds Tauvis and Lumora, removes the
// commands, selector choices and indicators the installed modules cannot use, puts a single
// module's indicators in the first position and narrows the scan-clock panel to the modules.
void adapt_main_window();

// set_panel_title (main_window_calls.h): "%s %s%s" with the module text of the module shown
// (past its "M%d  " prefix with several modules unless keep_prefix), "Simulation - " in
// simulation mode and `title`; at most 127 characters.

}  // namespace tpxm
