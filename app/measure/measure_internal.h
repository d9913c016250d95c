// Helpers that several files of the measurement control share; only app/measure includes it.
#pragma once

#include <cstdint>

#include "app/measure/meas_codes.h"
#include "app/measure/measure_state.h"

namespace tpxm {

// c_count and r_count hold this to have the status line redraw them at the next tick.
inline constexpr int32_t kRedraw = 0xffff;
// The block-use code (m_block_used) of a block measured whose copy is not read yet.
inline constexpr int32_t kCodeMeasured = 5;

// Calls f(slot) for each module slot in use, in slot order.
template <typename F>
void for_active(F&& f) {
  for (int i = 0; i < kModuleSlots; ++i)
    if (mod_active[i] != 0) f(i);
}

}  // namespace tpxm
