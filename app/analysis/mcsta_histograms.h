// MCS-TA histograms and images.
#pragma once

namespace tpxm {

// Grows the MCS-image buffer of each routing channel of every active module that has them to
// max_imgx x max_imgy x the time bins of the MCS-image settings, when it is smaller (a failed
// reallocation leaves the size 0).
void test_mcs_buffers();

}  // namespace tpxm
