// The histogram windows' parameter blocks (FCS, FIDA, FILDA, MCS, MCS-TA) as far as the panel
// geometry needs them: the geometry each block keeps with the setup.
#pragma once

#include <array>
#include <cstdint>

#include "common/app_settings.h"

namespace tpxm {

struct hst_par_block {
  int32_t enable;  // the window's analyses; FCS block: bit 1 FCS, bit 5 (0x20) the image
  qd::pnl_attr wattr;
};
inline constexpr int kNoOfHistWindows = 5;
inline constexpr int kFirstHistWindow = 3;   // grdata record of the FCS window
extern std::array<hst_par_block, kNoOfHistWindows> HSTpar;

void histogram_par_reset();

}  // namespace tpxm
