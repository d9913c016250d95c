// Shared by the library's own files: the controller held and the checks of a motor call.
#pragma once

#include <cstdint>

#include "mtr/mtr_capi.h"
#include "mtr/sim_controller.h"

namespace mtr {

// Records `error` as the last error and returns it.
int16_t fail(int16_t error);
// The motor `mot_no` of the controller held, for a call that needs it in use: 0 and *out set,
// or kErrNotInitialised, kErrMotorNo, kErrMotorNotUsed.
int16_t motor_for_call(int16_t mot_no, sim::Motor** out);
// The register value a move of `steps` from `from` ends at: a fitted limit switch on the way
// stops the motor on it.
int64_t stop_at_switches(int mot, int64_t from, int64_t steps);
// Copies the motor's state into its record (stepping, position).
void refresh(int mot);

}  // namespace mtr
