// The stepping device: a monochromator or positioning stage on one motor of the step-motor
// controller. Its state as the measurement control and the parameter setter read it, and the
// operations of the device control they call.
#pragma once

#include <cstdint>

#include "mtr/mtr_capi.h"

namespace tpxm {

extern int use_motor;                 // motor (0 or 1) that drives the device
extern int use_monochr;               // a step motor moves the device
extern MTRmotordata* step_motor;      // record of use_motor in mtrdata
extern MTRdevicedata* step_device;    // record of the device in use in mtrdata
extern float step_increment;          // device units of one motor step
extern float new_wl;                  // target position of the next move
extern int goto_idx;                  // 0 up, 1 down, 2 start, 3 stop, 4 new_wl, 5 upper, 6 lower
extern int16_t stepping_to_limit;     // 0 none, 1 to the lower limit, 2 to the upper limit
extern int step_status;               // 1 while a move runs (last poll)
extern int stepping_used;             // the measurement steps an external device

// Switches the input of the step-device panel's action controls off (0) or on (1).
void enable_act_panel(int mode);
extern int act_panel_visible;  // the step-device action panel is shown
// Polls the stepping device and updates its indicators.
void check_step_status();
// 1 while the stepping device moves (kept by the device panel's poll).
extern int32_t stepping_in_progress;
// 0, or the system parameter a sequence steps in place of a motor (1 SP_CFD_LL, 3 SP_CFD_ZC).
extern int stepping_para_id;

// new_wl for goto_idx: 0 position + SP_WL_STE, 1 minus it, 2 SP_WL_STA, 3 SP_WL_STO, 4 new_wl,
// each within the device's minimum and maximum; 5 the maximum, 6 the minimum. Shows it on the
// step-device panel.
void set_new_wl();

// Shows a step-motor library error in a warning popup ("Force Use" for the in-use codes);
// 1 when the operator forced the use.
int manage_mtr_error(int16_t code);

// Refills the step-device panel from the current parameters.
void init_dev_panel();

// Back to the state after load: no device, motor 0, nothing moving.
// The stepping device is moving; it is a monochromator (its motor reports a blocking flag).

void step_device_reset();

}  // namespace tpxm
