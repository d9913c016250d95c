// Double of show_hst_wnd: records kind, show and the trace-panel refresh.
#include "app/datadisplay/window_display.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void show_hst_wnd(int kind, int show, int refresh_trace_panel) {
  tpxm_test::log_display_call("show_hst_wnd", {kind, show, refresh_trace_panel});
}

}  // namespace tpxm
