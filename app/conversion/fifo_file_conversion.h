// The FIFO file conversion: a photon file (or numbered stream) and the setup saved with it into
// one flow, FCS or FIFO image data file. The engine swaps the program's setup for the photon
// file's, prepares the buffers, lets exactly one photon decoder read the file and writes what
// it produced; the buffers and counters below are what the engine shares with the decoders.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tpxm {

// The routing channels and the layout of the result.
extern int32_t r_chan;           // routing channels of the result
extern int32_t curve_size;       // bytes of one set of decay curves (16-bit)
extern double curve_time;        // s: flow: c_time / curves; histograms: c_time
extern int32_t no_of_cu;         // flow: curves; histograms: 1
extern int32_t conv_meas_mode;   // the measurement mode of the result's descriptions
extern int32_t conv_adc_div;     // 4096 / SP_ADC_RE: reduces 12-bit micro times
extern int32_t conv_img_kinds;   // 2 with MCS-image histograms into a FIFO image file, else 1

// The maxima per display kind, indexed like the trace rows.
inline constexpr int kConvHistDecay = 0, kConvHistFcs = 2, kConvHistFida = 3, kConvHistFilda = 4,
                     kConvHistMcs = 5, kConvHistMcsta = 6;
inline constexpr int kConvHistEntries = 10;
extern std::array<double, kConvHistEntries> conv_hist_max;
// The entry of a display kind (a trace row); every pass reads and raises it through here. A row
// outside the table gives a scratch entry that nothing reads.
double& conv_hist_max_of(int row);
// conv_fida_max_pts (scale_limits.h): the largest FIDA count.
extern int32_t conv_photon_total;  // photons in the used channels
extern int32_t conv_block_length;  // bytes: the largest data block of a histogram result
extern uint64_t start_rbytes;      // bytes read when the start of the interval was reached
// progress_size (evt_conversion.h): the byte position that ends the start-position phase.

// Buffers of one conversion; empty outside a call.
extern std::vector<uint16_t> curve_buf;   // per routing channel a decay curve of block_length
extern std::vector<uint32_t> lcurve_buf;  // the same with 32-bit counts
extern std::vector<double> fcs_time_buf;  // 256 rows of the FCS buffer size of FCSconv
extern std::vector<double> fcs_data_buf;
inline constexpr int kConvFidaPoints = 10000;   // FIDA points of one channel's row
inline constexpr int kConvFildaPoints = 4096;   // FILDA points of one channel's row
inline constexpr int kConvChannels = 256;       // channel rows of the FCS, FIDA, FILDA buffers
extern std::vector<double> fida_data_buf;       // kConvChannels x kConvFidaPoints
extern std::vector<double> filda_data_buf;      // kConvChannels x kConvFildaPoints
// Per routing channel the size of its MCS_TA image in img_mcs_data_buf (mcsta_histograms.h).
extern std::vector<uint32_t> img_mcs_size;
extern std::vector<uint8_t> conv_minfo_buf;     // 512-byte descriptions, one per used channel
// EVT: the TDC corrections, set by init_FCSconv (the reference channels are FCSconv's).
extern std::array<int32_t, 2> conv_tdc_corr;

// Largest buffer the conversion takes, in bytes (default a quarter of the physical memory); a
// buffer above it is refused as memory that is short. 0 restores the default.
void set_conversion_memory_limit(uint64_t bytes);
uint64_t conversion_memory_limit();

// The conversion of the panel's files (fifo_conversion_job.h) into f_fname. On return the
// program's setup and setup_name are what they were before, every buffer above is empty, and
// an existing f_fname has been replaced only by a complete result; prog_hndl may still hold an
// open progress dialog, which the caller discards. Failures are reported.
void convert_fifo_file();

// Back to the start values: buffers released, counters cleared.
void fifo_file_conversion_reset();

}  // namespace tpxm
