// Double of the scan-controller initialisation: records the call.
#include "app/scanner/scan_controller.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void init_RSX_device() { tpxm_test::log_display_call("init_RSX_device"); }

}  // namespace tpxm
