// Settings records saved whole in setup files: the MCS-image settings, and the start values and
// load checks of the scanner and MCS-image records.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tpxm {

// The MCS-image settings as stored in a setup (100 bytes, little-endian).
#pragma pack(push, 1)
struct MIMGparams {
  int32_t mcs_image_on;                     // 0 or 1
  uint8_t window_intervals[80];             // windows of the MCS-image time axis
  uint16_t time_bins;                       // points of the MCS-image time axis
  uint16_t display_options;
  uint32_t bin_clocks;                      // macro-time clock periods per time bin
  float reserved;
  float bin_width;                          // width of one time bin in milliseconds
};
#pragma pack(pop)
static_assert(sizeof(MIMGparams) == 100 && offsetof(MIMGparams, time_bins) == 84 &&
              offsetof(MIMGparams, bin_clocks) == 88 && offsetof(MIMGparams, bin_width) == 96);

extern MIMGparams MIMGpar;

// All settings records cleared, as before the program start applies their defaults.
void settings_records_reset();

// Start values of the scanner record (scanner not used, option bits 13 and 19) and of the
// MCS-image record (off, 256 bins of one clock period, one window over the whole axis). The
// program start clears both records first; the fields not named here stay as they are.
void default_RSXpar();
void default_MIMGpar();

// Range checks after a setup load. A scanner record whose embedded scan-controller record has
// an active flag other than 0 or 1 is no scanner record and is cleared whole; the scanner use
// flag is limited to 0..1. The MCS-image record is clamped into range: on only with MCS-TA
// histograms, the bin width within 1e-9 .. 700 ms (else 1 ms), a never-set record given its
// start values, the bin width derived from the clock when the internal macro-time clock is in
// use, 1..8 windows lying inside the axis.
void verifyRSXpar();
void verifyMIMGpar();

}  // namespace tpxm
