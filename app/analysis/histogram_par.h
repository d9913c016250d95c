// The histogram windows' parameter blocks (FCS, FIDA, FILDA, MCS, MCS-TA) as the setup stores
// them (284 bytes each): each block's enable word, its mode word and time parameter, the window
// geometry, the display block and the trace table. Positions without a name hold window state
// stored as it stands.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "app/display/scale_par.h"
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
  // FCS block: bit 0 decay, bit 1 FCS, bit 5 images from the photon stream; the others: on.
  int32_t enable;
  // 4: FCS block: the algorithm word (bit 15 multi-tau, bits 0..14 points per cascade); MCS-TA
  // block: its settings (bits 1..2 the trigger marker).
  uint16_t mode;
  uint16_t mode_ext;            // 6
  float time_par;               // 8: ms: FCS correlation time, FIDA, FILDA and MCS interval
  qd::pnl_attr wattr;           // 12: window geometry
  scale_par disp;               // 32: the window's count scale
  hst_trace_setting trace[8];   // 128
  uint8_t unused272[12];
};
#pragma pack(pop)
static_assert(sizeof(hst_trace_setting) == 18);
static_assert(sizeof(hst_par_block) == 284 && offsetof(hst_par_block, time_par) == 8 &&
              offsetof(hst_par_block, wattr) == 12 && offsetof(hst_par_block, disp) == 32 &&
              offsetof(hst_par_block, trace) == 128);

// The blocks in their order.
inline constexpr int kHstFcs = 0, kHstFida = 1, kHstFilda = 2, kHstMcs = 3, kHstMcsta = 4;
inline constexpr int kNoOfHistWindows = 5;
inline constexpr int kFirstHistWindow = 3;   // grdata record of the FCS window
extern std::array<hst_par_block, kNoOfHistWindows> HSTpar;

void histogram_par_reset();

}  // namespace tpxm
