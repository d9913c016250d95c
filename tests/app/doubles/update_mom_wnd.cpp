// Double of the moments-window update: records the call.
#include "app/datadisplay/data_display.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void update_mom_wnd(int kind, int flag) {
  tpxm_test::log_display_call("update_mom_wnd", {kind, flag});
}

}  // namespace tpxm
