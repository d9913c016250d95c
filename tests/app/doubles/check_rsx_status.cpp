// Double of the scan-controller poll: records the call.
#include "app/scanner/scanner_records.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void check_rsx_status() { tpxm_test::log_display_call("check_rsx_status"); }

}  // namespace tpxm
