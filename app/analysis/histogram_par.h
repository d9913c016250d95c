// The histogram windows' parameter blocks (FCS, FIDA, FILDA, MCS, MCS-TA) as far as the program
// reads them: each block's enable word, its mode word and time parameter, and the window
// geometry it keeps with the setup.
#pragma once

#include <array>
#include <cstdint>

#include "common/app_settings.h"

namespace tpxm {

struct hst_par_block {
  // FCS block: bit 0 decay, bit 1 FCS, bit 5 images from the photon stream; the others: on.
  int32_t enable;
  // FCS block: the algorithm word (bit 15 multi-tau, bits 0..14 points per cascade); MCS-TA
  // block: its settings (bits 1..2 the trigger marker).
  uint16_t mode;
  float time_par;  // ms: FCS correlation time, FIDA, FILDA and MCS interval
  qd::pnl_attr wattr;
};
// The blocks in their order.
inline constexpr int kHstFcs = 0, kHstFida = 1, kHstFilda = 2, kHstMcs = 3, kHstMcsta = 4;
inline constexpr int kNoOfHistWindows = 5;
inline constexpr int kFirstHistWindow = 3;   // grdata record of the FCS window
extern std::array<hst_par_block, kNoOfHistWindows> HSTpar;

void histogram_par_reset();

}  // namespace tpxm
