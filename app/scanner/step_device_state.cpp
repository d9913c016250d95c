// The stepping device's state.
#include "app/scanner/step_device.h"
#include "mtr/mtr_library.h"

namespace tpxm {

// Gives the stepping device's shared globals their one definition and their start values.
// step_device_reset repeats those values, so a changed default has to go into both places.
int use_motor = 0;
int use_monochr = 0;
MTRmotordata* step_motor = nullptr;
MTRdevicedata* step_device = nullptr;
float step_increment = 0.0f;
float new_wl = 0.0f;
int goto_idx = 0;
int16_t stepping_to_limit = 0;
int step_status = 0;
int stepping_used = 0;
int32_t stepping_in_progress = 0;
int stepping_para_id = 0;
int act_panel_visible = 0;
int mtr_was_used = 0;
int can_init_mtr = 1;
float old_position = 0.0f;
int step_device_was_used = 0;
int goto_ctrl = 0;

// Clearing step_motor and step_device only drops the pointers, as the records belong to mtrdata.
// can_init_mtr returns to 1, because init_MTR_device does nothing while it is 0.
void step_device_reset() {
  use_motor = 0;
  use_monochr = 0;
  step_motor = nullptr;
  step_device = nullptr;
  step_increment = 0.0f;
  new_wl = 0.0f;
  goto_idx = 0;
  stepping_to_limit = 0;
  step_status = 0;
  stepping_used = 0;
  stepping_in_progress = 0;
  stepping_para_id = 0;
  act_panel_visible = 0;
  mtr_was_used = 0;
  can_init_mtr = 1;
  old_position = 0.0f;
  step_device_was_used = 0;
  goto_ctrl = 0;
  // the library's record is the device's state too
  mtr::library_reset();
}

}  // namespace tpxm
