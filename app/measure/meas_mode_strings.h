// The keywords of the sixteen measurement modes (the low four bits of SP_MODE), by mode.
#pragma once

#include <array>

namespace tpxm {

inline constexpr std::array<const char*, 16> meas_mode_strings{
    "SING", "OSCI",          "FTXY",          "FTT",           "FTWL",    "FTEX",
    "FIT",  "FIWL",          "FIEX",          "SCAN_SYNC_IN_", "SCAN_SYNC_OUT", "SCAN_XY_OUT__",
    "CAMERA_", "FIFO_IMAGE_", "CFLOW_",       "MOMENTS_"};

}  // namespace tpxm
