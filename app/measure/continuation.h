// Continuing a running measurement: entering the run status from a waiting status.
#pragma once

#include <cstdint>

namespace tpxm {

// Enters 200 from `previous` (300, 330, 500 or 600): the next step or cycle, or the restart of
// paused modules. 1 when the measurement runs again, 0 when a module call failed.
int16_t continue_run(int16_t previous);

}  // namespace tpxm
