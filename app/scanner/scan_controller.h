// The scan controllers' end: their lasers off and the controller library closed.
#pragma once

namespace tpxm {

// Switches off the lasers of every scan controller in use.
void switch_off_rsx_lasers();
// Releases the scan controllers and closes their library.
void rsx_cleanup();

}  // namespace tpxm
