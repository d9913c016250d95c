// What the FIFO conversion panel hands to the conversion engine: the files, the interval, the
// kind of result and the routing channels, and the panel's marks that the engine clears.
#pragma once

#include <cstdint>

namespace tpxm {

inline constexpr int kConvNameLength = 260;  // characters of a name, with the NUL

// Kinds of result (create_fcs_file).
inline constexpr int kConvFlowFile = 0;   // "Flow / F(t,T) mode"
inline constexpr int kConvFcsFile = 1;    // "FCS data file"
inline constexpr int kConvImageFile = 2;  // "FIFO_IMAGE data file"

extern int32_t create_fcs_file;       // kind of result: 0 flow, 1 FCS, 2 FIFO image
extern char set_fname[kConvNameLength];  // the setup file of the measurement
extern char s_fname[kConvNameLength];    // the photon file (named in the result's INFO text)
extern char f_fname[kConvNameLength];    // the result file
extern double ftime;                  // s: start of the interval
extern double c_time;                 // s: length of the interval
extern double mtime;                  // s: duration of the photon file or the used stream
extern int32_t curves;                // flow result: number of time slices
extern int32_t rout_chan;             // routing channels to convert
extern int32_t first_rout_chan;       // the first of them
extern int32_t ignore_routing;        // 1: all channels into one
extern int32_t sfile_valid;           // 1: the panel checks the photon file again
// max_time_known (photon_file_streams.h): 1 while mtime holds the scanned duration.

// Back to the start values.
void fifo_conversion_job_reset();

}  // namespace tpxm
