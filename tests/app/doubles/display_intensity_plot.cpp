// Double of the intensity image drawing: records the window, the panel and the graph.
#include "app/display/graph_windows.h"
#include "app/display/intensity_plots.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void display_intensity_plot(graph_window* window, int panel, int graph) {
  tpxm_test::log_display_call("display_intensity_plot",
                              {window != nullptr ? static_cast<long>(window - grdata.data()) : -1L, panel, graph});
}

}  // namespace tpxm
