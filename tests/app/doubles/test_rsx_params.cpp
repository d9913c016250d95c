// Double of the scanner limit check: records the line time in microseconds and the zoom in
// thousandths.
#include <cmath>

#include "app/scanner/scan_controller.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void test_rsx_params(float line_time, float zoom) {
  tpxm_test::log_display_call("test_rsx_params", {std::lround(line_time * 1e6), std::lround(zoom * 1e3)});
}

}  // namespace tpxm
