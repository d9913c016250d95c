#pragma once

#include <cstdint>

namespace tpxm {

int32_t prepare_evt_inp_frame();

}  // namespace tpxm
