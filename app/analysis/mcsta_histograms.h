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

struct fcs_module_state;

// The MCS-TA histogram of the channel at `chan_index` of the module's used-channel list against
// the MCS-TA reference channel (a trigger opens a sweep). 0 new data, -3 memory or list failure,
// other values: nothing calculated now.
int calculate_mcsta(fcs_module_state* state, int module, int chan_index, int from_file,
                    int show_progress);
// The MCS-TA image of that channel (every trigger restarts the time axis); results as above.
int calculate_mcsta_img(fcs_module_state* state, int module, int chan_index, int from_file,
                        int show_progress);

}  // namespace tpxm
