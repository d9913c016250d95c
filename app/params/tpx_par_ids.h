// The module library's parameter ids as the program names them.
#pragma once

#include "tpxlib/tpx_par_ids.h"

namespace tpxm {

using tpx::TpxParId;
using enum tpx::TpxParId;
inline constexpr int kNoOfTpxParameters = tpx::kParCount;

}  // namespace tpxm
