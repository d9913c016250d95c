// The scan controllers as the rest of the program drives them: brought in line with a loaded
// setup, the loaded values checked against the controller's limits, and their end (lasers off,
// library closed).
#pragma once

#include <cstdint>

#include "app/scanner/scan_controller_init.h"
#include "app/scanner/scan_controller_library.h"

namespace tpxm {

// Applies RSXpar to the scan-controller device(s) in the current mode.
void init_RSX_device();
// Warns when the line time and zoom a setup asked for exceed the current controller's limits.
void test_rsx_params(float line_time, float zoom);

// Switches off the lasers of every scan controller in use.
void switch_off_rsx_lasers();

}  // namespace tpxm
