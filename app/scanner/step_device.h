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
// Main-timer poll while the device is in use: follows a running move (test_device_state),
// shows a change of the moving state on the main panel and in the Start menu item. Returns
// stepping_para_id.
int check_step_status();
// Polls a running move: steps off a limit switch that the move reached, and brings the action
// panel up to date when the move ended.
void test_device_state();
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

extern float old_position;       // position the operator declared last (set_curr_wl)
extern int step_device_was_used; // set by set_curr_wl
extern int goto_ctrl;            // the action panel's copy of the target ring, 0 none

// Switches the used motors off and marks the library's record uninitialised (only while it is
// initialised).
void switch_off_motors();
// Declares `position`, limited to the device's range, the current position of the motor.
void set_curr_wl(float position);

// The action panel STEP: shows or hides it (a control callback, on commit; -1 when the panel
// cannot be loaded), its panel events, its refill and its controls.
int InitDevActCallback(int panel, int control, int event, void* data, int e1, int e2);
int DevActCallback(int panel, int control, int event, void* data, int e1, int e2);
void init_act_panel();
int DevActCtrlCallback(int panel, int control, int event, void* data, int e1, int e2);
// Registers the action panel's callbacks by the names its panel file gives.
void register_step_action_callbacks();

// 1 while the program holds the step-motor controller (set by an initialisation with
// SP_EXTST on).
extern int mtr_was_used;
// Set except while a setup load runs (the load clears it and sets it around its own
// initialisation); init_MTR_device acts only while it is set.
extern int can_init_mtr;
// Switches the motors off and releases a device in use; with a configuration file it
// initialises the step-motor library and device from it and the system parameters (switching
// SP_EXTST off when that fails); null only releases the device.
void init_MTR_device(const char* config_file);

// Back to the state after load: no device, motor 0, nothing moving, the step-motor library
// as in a fresh process.
void step_device_reset();

}  // namespace tpxm
