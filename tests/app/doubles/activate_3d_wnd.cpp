// Double of the activation of a 3D window: records the window.
#include "app/display/trace_display.h"
#include "app/display/graph_windows.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void activate_3d_wnd(graph_window* window) {
  tpxm_test::log_display_call("activate_3d_wnd", {window != nullptr ? static_cast<long>(window - tpxm::grdata.data()) : -1L});
}

}  // namespace tpxm
