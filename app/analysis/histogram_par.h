// The histogram windows' parameter blocks (FCS, FIDA, FILDA, MCS, MCS-TA) as far as the panel
// geometry needs them: the geometry each block keeps with the setup.
#pragma once

#include <array>
#include <cstdint>

#include "common/app_settings.h"

namespace tpxm {

struct hst_par_block {
  int32_t enable;  // enable word: 0 the window is off (block 0 uses bits 0, 1 and 5)
  qd::pnl_attr wattr;
};
inline constexpr int kNoOfHistWindows = 5;
inline constexpr int kFirstHistWindow = 3;   // grdata record of the FCS window
extern std::array<hst_par_block, kNoOfHistWindows> HSTpar;

void histogram_par_reset();

}  // namespace tpxm
