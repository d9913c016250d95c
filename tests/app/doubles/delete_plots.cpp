// Double of the plot deletion of a graph window: records its arguments.
#include "app/display/trace_display.h"
#include "app/display/graph_windows.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void delete_plots(graph_window* window, int style, int draw) {
  tpxm_test::log_display_call("delete_plots", {window != nullptr ? static_cast<long>(window - tpxm::grdata.data()) : -1L, style, draw});
}

}  // namespace tpxm
