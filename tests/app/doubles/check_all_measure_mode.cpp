// Double of the mode check of the 3D windows: records the call.
#include "app/display/trace_display.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void check_all_measure_mode() {
  tpxm_test::log_display_call("check_all_measure_mode");
}

}  // namespace tpxm
