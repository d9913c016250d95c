// Double of the target computation of the step-device panel, to its contract: the target of
// goto_idx, within the device's range; nothing is shown.
#include <algorithm>

#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/scanner/step_device.h"
#include "tests/app/doubles/setter_doubles.h"

namespace tpxm_test {
SetterDoubles setter_doubles;
}  // namespace tpxm_test

namespace tpxm {
void set_new_wl() {
  ++tpxm_test::setter_doubles.set_new_wl_calls;
  const float lo = step_device != nullptr ? std::min(step_device->min, step_device->max) : -1e30f;
  const float hi = step_device != nullptr ? std::max(step_device->min, step_device->max) : 1e30f;
  const float pos = step_motor != nullptr ? step_motor->position : 0.0f;
  const float step = read_parameter(syst_params, SP_WL_STE).f;
  float target = new_wl;
  switch (goto_idx) {
    case 0: target = pos + step; break;
    case 1: target = pos - step; break;
    case 2: target = read_parameter(syst_params, SP_WL_STA).f; break;
    case 3: target = read_parameter(syst_params, SP_WL_STO).f; break;
    case 5: new_wl = hi; return;
    case 6: new_wl = lo; return;
    default: break;
  }
  new_wl = std::clamp(target, lo, hi);
}
}  // namespace tpxm
