// The photon decoders of the FIFO conversion and the set-up of the conversion record (the
// buffers and counters they fill are in fifo_file_conversion.h).
#pragma once

namespace tpxm {

// Decoders of the FIFO record types: 3; 4, 5, 6 and 9; 2 (48-bit); EVT; EVT raw data. Each
// reads `stream` from its first file, skips to `ftime`, converts `c_time` of photons and, by
// create_fcs_file, appends each finished curve set to the open result file (flow) or builds
// the histograms into FCSconv and the engine's buffers. 0 at a normal end; a negative value
// when it stopped early (cancel, missing or unreadable stream file, write error); -3 when the
// memory of the histograms cannot be had. The three TPX types are the streaming loop of
// tpx_decoders.h, with its results.
int convert_photons144();
int convert_photons112();
int convert_photons();
int convert_photons_evt();
int convert_photons_evt_raw();

// With 1 clears FCSconv and gives it its per-channel records (once); with 0 prepares it for
// one conversion from the histogram parameters and the conversion settings: its kind mask
// (calc_flags: the eight kind bits of the histogram options for an FCS data file, bits 5 and 7
// for a FIFO image data file), FCS point counts and buffer size, MCS_TA point count, EVT
// reference channels and TDC corrections. 0, or -1 when the file's time base is not usable.
int init_FCSconv(int mode);

// find_scale_limit and set_conv_fida_xlimit: scale_limits.h.

}  // namespace tpxm
