// Value formatting and small routines the parameter panels share: photon counts and
// magnitude-dependent numbers in numeric controls, the warning for an unconfigured module
// FPGA, the special panel's detector list and the dimming of the System Parameters panel's
// file controls by the auto-save setting.
#pragma once

#include <cstdint>

namespace tpxm {

// The detector-type list of the special parameters panel.
inline constexpr int kSpecialDetectorList = 20;

// Shows a photon count in the numeric control `control` of spar_panel. The count is taken as
// unsigned 32-bit (a negative value shows as value + 2^32): below 10,000,000 as an integer,
// from there on in scientific format with as many digits after the point as the count has
// significant digits after its first (trailing zeros not counted, at most 5).
void SetPhotVal(int32_t value, int control);

// Shows `value` in the numeric control with a precision chosen by its magnitude; `extra`
// (clamped to 0..4) adds digits. Scientific with extra + 3 digits from 10000 on and below
// 0.0001 (0 excepted), else floating point.
void SetCtrlValPrecEx(int panel, int control, float value, int extra);

// Shows the FPGA warning for mode_err in a "Warning" popup: below -100 with the FPGA error's
// code and text, 40 without a code. Returns mode_err when there is nothing to show, else 0.
int display_xilinx_error();

// Refills the detector-type list of the special parameters panel (specpara_panel) with every
// detector type the module library has a bit file for, the highest type first; each item is
// labelled with its file name up to the first ".bit".
void fill_detector_list();

// Dims the file-name controls and, in FIFO modes, the photon-file controls of the System
// Parameters panel in use by the auto-save setting SP_ASAVE, the mode and system_status.
void dim_spar_file_controls();

}  // namespace tpxm
