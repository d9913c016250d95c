// Settings records saved whole in setup files: the MCS-image settings.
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

}  // namespace tpxm
