// Double of the cursor-panel refill: records the call.
#include "app/display/trace_display.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void init_cur_panel() {
  tpxm_test::log_display_call("init_cur_panel");
}

}  // namespace tpxm
