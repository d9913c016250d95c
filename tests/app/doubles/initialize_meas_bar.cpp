// Double of initialize_meas_bar: records the call.
#include "app/shell/main_window_calls.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void initialize_meas_bar(int mode) {
  tpxm_test::log_display_call("initialize_meas_bar", {mode});
}

}  // namespace tpxm
