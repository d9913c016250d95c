// Conversion of the raw TDC files of an EVT run into photon files.
#pragma once

namespace tpxm {

// Converts the raw files of the finished run of every EVT module; the result is informative.
int convert_evt_raw_data();

}  // namespace tpxm
