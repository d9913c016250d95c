// Double of the main panel refresh: records its arguments.
#include "app/shell/main_panel.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void initialize_meas_panel(int controls, int windows) {
  tpxm_test::log_display_call("initialize_meas_panel", {controls, windows});
}

}  // namespace tpxm
