// The state of the off-line conversion of photon files that the histogram calculators read:
// its own analysis record, the progress of its calculations and the format of the file.
#pragma once

#include <cstdint>
#include <vector>

#include "app/analysis/photon_state.h"

namespace tpxm {

extern fcs_module_state FCSconv;   // the analysis record of the converted file
extern double curr_progress_size;  // photons or channels handled before the current calculation
extern double fcs_progress_size;   // their total: the 100 % of the progress
extern int32_t file_fifo_mode;     // FIFO data type of the file being converted (8 EVT)
extern int32_t file_evt_dither;    // nonzero: the file was recorded with EVT dither
// The image memory of the conversion of FIFO-image files: 16-bit counts (empty when none).
extern std::vector<uint16_t> img_data_buf;

// Back to the start values: the record's buffers and spill files released, the record zeroed.
void conversion_state_reset();

}  // namespace tpxm
