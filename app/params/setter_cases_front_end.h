// Setter cases of the front end, timing and stop parameters.
#pragma once

#include <cstdint>

namespace tpxm {

// The histogram offset SP_OFFSET as the fill value of TPX and of EVT module memory.
extern uint16_t offset_value;
extern uint32_t evt_offset_value;

}  // namespace tpxm
