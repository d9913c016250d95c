// The measurement state machine: the shared state of a running measurement that other program
// parts read. The state machine itself fills it; until then these are plain globals.
#pragma once

#include <cstdint>

namespace tpxm {

extern int32_t measure_in_progress;  // 1 while a measurement runs
extern int32_t cycles;               // cycles that remain after the running one
extern int16_t user_break;           // 0 none, 1 interrupt key, 2 stop, 3 stop in scan mode

// Back to the state after program start: nothing running.
void state_machine_reset();

}  // namespace tpxm
