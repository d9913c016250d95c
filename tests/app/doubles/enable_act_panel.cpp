// Double of the step-device action panel lock: records the mode.
#include "app/scanner/step_device.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void enable_act_panel(int mode) { tpxm_test::log_display_call("enable_act_panel", {mode}); }

}  // namespace tpxm
