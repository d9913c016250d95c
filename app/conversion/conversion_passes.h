// The histogram passes of a conversion run: after a photon file has been decoded into the
// channel lists of FCSconv, each pass runs one of the program's histogram calculators in its
// file mode over every used channel, under a modal progress dialog with Cancel, and finishes
// the channels' results into the conversion's result rows (fifo_file_conversion.h) and maxima
// (conv_hist_max_of, conv_fida_max_pts).
//
// Results: 0 after the pass (also after a Cancel, which leaves user_abort set for the driver);
// -3 when a calculator could not read a channel's photons or get its memory, which ends the
// pass at once: the result is then incomplete and must not be saved as valid. The FCS passes
// return -1, with no dialog, when they do not run.
#pragma once

#include <cstdint>

namespace tpxm {

// FCS of every used channel into fcs_time_buf (µs) and fcs_data_buf (normalised values, one
// 0.0 after the last point): linear-logarithmic table and multi-tau table. -1 when the data
// are shorter than the longest correlation time or there is no end channel. The main panel's
// timer is off while they run and on again on every return.
int calc_conv_fcs();
int calc_conv_mtfcs();
// FIDA and FILDA histograms normalised to unit area into fida_data_buf and filda_data_buf.
int calc_conv_fida();
int calc_conv_filda();
// MCS traces; their largest bin into the MCS maximum.
int calc_conv_mcs();
// EVT decay curves against the reference channel into the rows of lcurve_buf; 0 at once, with
// no dialog, when there is no usable reference channel.
int calc_conv_evt_decay();
// MCS-TA histograms (FIFO image runs: the MCS images).
int calc_conv_mcsta();

// Values in one channel's row of fcs_time_buf and fcs_data_buf: curve_alloc, which the set-up
// makes the capacity of the tables.
int conv_fcs_row();
// Points of the run's FCS table (mtau_points or fcs_points, by fcs_mode).
int conv_fcs_points();
// FILDA points of a conversion run, as the FILDA pass and the FILDA calculator take them: the
// active window's points, at most the file's ADC resolution and kConvFildaPoints; the ADC
// resolution when the window gives none.
uint32_t conv_filda_bins();
// The EVT decay's reference channel: the scan-clock input with evt_mode bit 0x40, else the
// reference channel; -1 when it is none, received no photons or is not a used channel.
int conv_decay_reference();

}  // namespace tpxm
