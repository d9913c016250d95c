// The stepping device's variables as the system-parameter and step-device panels derive them,
// and the short form of a file name that the panels show.
#pragma once

namespace tpxm {

// Derives from SP_EXTST, meas_mode, stepping_para_id and the step-motor library whether a
// stepping device takes part in the measurement (use_monochr, stepping_used) and, with
// external stepping on, which device and motor of mtrdata it uses (step_device, use_motor,
// step_motor) and the device units per motor step (step_increment). With external stepping
// off the device, motor and increment keep what they held. A used-devices value other than 1
// or 2 gives no device (step_device null) and increment 0, as does a motor without steps.
// Returns the result of MTR_get_position for the motor in use, or 0 with stepping off.
int init_MTR_variables();

// Shows the name and extension of `path` in lower case, without drive and directories, in the
// text control `control` of `panel`.
void display_short_name(int panel, int control, const char* path);

}  // namespace tpxm
