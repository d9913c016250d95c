// Double of show_mom_wnd: records the call.
#include "app/datadisplay/window_display.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void show_mom_wnd(int kind, int show) {
  tpxm_test::log_display_call("show_mom_wnd", {kind, show});
}

}  // namespace tpxm
