// The one worker behind every parameter change of a module: the value rules by module type,
// the bookkeeping of the derived values and the writes to TPX and EVT hardware, with the
// support functions that keep the scan, image and memory geometry in step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tpxlib/detector_info.h"  // bit_list, fname_list: the detector bit files

namespace tpx {

// Range values and flags of the parameter rules that follow from the module type: wide CFD
// range, threshold and zero-cross limits, shortest collection time and the repeat factor.
// Called by module initialisation once the module properties are set.
void set_param_ranges(int16_t mod_no);

// The smallest k with 2^k >= n; n below 1 counts as 1.
[[nodiscard]] int16_t get_bits_no(int64_t n);

// Parameter state of the library: the detector types of the TPX-194 with their bit files, the
// list of known bit files, and the forced first writes of the EVT channel registers.
extern int16_t det_type_std, det_type_img;
extern std::string det_fname_std, det_fname_img;
extern int16_t chan_enable_force, chan_slope_force;
// The load-time values of that state.
void reset_param_state();

// Looks up a detector type in the known bit files: a type below 100 names a family, whose
// highest revision wins; 100 and above must match exactly. With a match `*fname` is emptied,
// `*det_type` becomes the entry's type, and when its file exists `*fname` gets its name and the
// result is the 1-based position. -1 without a match or without the file. `*fname` is the full
// path: the parameter file's folder and the listed name.
[[nodiscard]] int16_t find_bit_file(int16_t* det_type, std::string* fname);
// The TPX-194's default detector types from its bit files: each of det_type_std (first input,
// family 99) and det_type_img (second input, from family 1) that is still unknown takes the
// type found by get_detector_info, with the full path of its file. True when both are known.
bool choose_default_detector_types();

// Resizes a module's transfer buffer; false when the memory cannot be had (the buffer is then
// left as it was). Replaceable so that a failing allocation can be reproduced.
using ResizeBuffer = bool (*)(std::vector<uint8_t>* buf, size_t bytes);
extern ResizeBuffer resize_transfer_buffer;

// Recomputes the page geometry of a segmented TPX module for its MODE and writes the routing
// field of its memory configuration register in hardware.
void update_mem_geometry(int16_t mod_no);

// The TPX and EVT halves of apply_parameter; the module is active and of that kind.
[[nodiscard]] int16_t apply_tpx_parameter(int16_t mod_no, int16_t par_id, float value);
[[nodiscard]] int16_t apply_evt_parameter(int16_t mod_no, int16_t par_id, float value);

}  // namespace tpx
