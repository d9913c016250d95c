#pragma once

#include <cstdint>

namespace tpxm {

int32_t prepare_evt_inp_frame();

extern int16_t x_scale_194adc;

}  // namespace tpxm
