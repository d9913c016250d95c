// Double of the step-device panel refill: records the call.
#include "app/scanner/step_device.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void init_dev_panel() {
  tpxm_test::log_display_call("init_dev_panel");
}

}  // namespace tpxm
