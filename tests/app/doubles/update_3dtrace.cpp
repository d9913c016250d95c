// Double of the recomputation of one 3D window: records its arguments.
#include "app/display/trace_display.h"
#include "app/display/graph_windows.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void update_3dtrace(graph_window* window, int what, int page) {
  tpxm_test::log_display_call("update_3dtrace", {window != nullptr ? static_cast<long>(window - tpxm::grdata.data()) : -1L, what, page});
}

}  // namespace tpxm
