// MCS-TA histograms and images.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "app/params/parameter_tables.h"

namespace tpxm {

// Per slot one MCS-image buffer of 16-bit points per routing channel (an empty buffer is a
// missing one); curve c of a buffer starts at c x the MCS-image curve length.
extern std::array<std::vector<std::vector<uint16_t>>, kModuleSlots> mcs_img_buffer;

// Grows the MCS-image buffer of each routing channel of every active module that has them to
// max_imgx x max_imgy x the time bins of the MCS-image settings, when it is smaller (a failed
// reallocation leaves the size 0).
void test_mcs_buffers();

}  // namespace tpxm
