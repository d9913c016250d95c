// Double of the scanner stop: records the call.
#include "app/scanner/scanner_records.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void StopScanner() { tpxm_test::log_display_call("StopScanner"); }

}  // namespace tpxm
