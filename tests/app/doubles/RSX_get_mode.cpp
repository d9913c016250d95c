// Double of the scan-controller library's mode: what the test set in display_calls.
#include "app/scanner/scan_controller.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

int16_t RSX_get_mode() { return tpxm_test::display_calls.rsx_mode; }

}  // namespace tpxm
