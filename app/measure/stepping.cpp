// Start of a move of the stepping device.
#include "app/measure/stepping.h"

#include <algorithm>
#include <cmath>

#include "app/scanner/step_device.h"
#include "mtr/mtr_capi.h"

namespace tpxm {

namespace {

int16_t failed(int16_t code) {
  (void)manage_mtr_error(code);
  stepping_to_limit = 0;
  step_status = 0;
  return code;
}

}  // namespace

int16_t start_stepping(int target) {
  goto_idx = target;
  set_new_wl();
  const auto mot = static_cast<int16_t>(use_motor);
  int16_t ret = 0;
  if (target >= 0 && target <= 4) {
    const float position = step_motor != nullptr ? step_motor->position : MTR_UNKNOWN_POSITION;
    if (std::fabs(new_wl - position) <= std::fabs(step_increment / 10.0f)) {
      step_status = 0;
      return 0;
    }
    // the target handed over lies inside the device range whatever set it
    float target = new_wl;
    if (step_device != nullptr)
      target = std::clamp(target, std::min(step_device->min, step_device->max),
                          std::max(step_device->min, step_device->max));
    ret = MTR_set_position(mot, target);
  } else if (target == 5) {
    stepping_to_limit = 2;
    ret = MTR_step_to_limit(mot, 1);
  } else if (target == 6) {
    stepping_to_limit = 1;
    ret = MTR_step_to_limit(mot, 0);
  }
  if (ret < 0) return failed(ret);
  float spare = 0.0f;
  float* position = step_motor != nullptr ? &step_motor->position : &spare;
  const int16_t moving = MTR_test_if_stepping(mot, position);
  // A failed poll says nothing about the motor: waiting for it would never end.
  if (moving < 0) return failed(moving);
  const auto stepping = static_cast<uint8_t>(moving & 0xFF);
  if (step_motor != nullptr) step_motor->stepping = stepping;
  step_status = stepping > 0 ? 1 : 0;
  return ret;
}

}  // namespace tpxm
