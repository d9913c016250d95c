// Double of the window-interval panel refill: records the call.
#include "app/display/trace_display.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void init_wpar_panel() {
  tpxm_test::log_display_call("init_wpar_panel");
}

}  // namespace tpxm
