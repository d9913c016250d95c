// The histogram windows' parameter blocks (FCS, FIDA, FILDA, MCS, MCS-TA) as the setup stores
// them (284 bytes each). Positions without a name hold window state stored as it stands.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "app/display/curve_display_settings.h"
#include "common/app_settings.h"

namespace tpxm {

#pragma pack(push, 1)
// One trace of a histogram window's trace table (18 bytes).
struct hst_trace_setting {
  int16_t active;
  int16_t module;
  int16_t curve;    // routing channel, 1-based
  int16_t curve2;   // second routing channel (FCS cross-correlation)
  int16_t module2;  // second module (FCS cross-correlation)
  int32_t color;
  int32_t points;
};

struct alignas(4) hst_par_block {
  int32_t enable;       // 0: zero means the window is off (block 0 uses bits 0 and 1)
  uint16_t count;       // 4: bits 0..14 a count, bit 15 a flag
  uint16_t count_ext;   // 6
  float time;           // 8: the block's time parameter
  qd::pnl_attr wattr;   // 12: window geometry
  curve_display_settings disp;  // 32
  hst_trace_setting trace[8];   // 128
  uint8_t unused272[12];
};
#pragma pack(pop)
static_assert(sizeof(hst_trace_setting) == 18);
static_assert(sizeof(hst_par_block) == 284 && offsetof(hst_par_block, wattr) == 12 &&
              offsetof(hst_par_block, disp) == 32 && offsetof(hst_par_block, trace) == 128);

inline constexpr int kNoOfHistWindows = 5;
inline constexpr int kFirstHistWindow = 3;   // grdata record of the FCS window
extern std::array<hst_par_block, kNoOfHistWindows> HSTpar;

void histogram_par_reset();

}  // namespace tpxm
