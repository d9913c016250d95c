// Double of the stepping-device poll: records the call.
#include "app/scanner/step_device.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void check_step_status() { tpxm_test::log_display_call("check_step_status"); }

}  // namespace tpxm
