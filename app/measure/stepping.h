// Start of a move of the stepping device to the position of the next measurement step.
#pragma once

#include <cstdint>

namespace tpxm {

// Moves the stepping device for `target` (goto_idx: 0 one step up, 1 down, 2 start, 3 stop,
// 4 new_wl, 5 upper limit, 6 lower limit). Targets 0..4 closer than a tenth of the step
// increment start nothing (step_status 0, result 0). Does not wait: it starts the move, asks
// once whether the motor moves and sets step_status. Returns 0 or the move's non-negative
// result; a negative step-motor error when the move or the poll failed: it has been shown
// with manage_mtr_error and the device counts as standing, not at a limit.
int16_t start_stepping(int target);

}  // namespace tpxm
