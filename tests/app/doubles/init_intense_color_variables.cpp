// Double of the colour-map computation: records the window.
#include "app/datadisplay/data_display.h"
#include "app/display/graph_windows.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void init_intense_color_variables(graph_window* window) {
  tpxm_test::log_display_call("init_intense_color_variables", {window != nullptr ? static_cast<long>(window - tpxm::grdata.data()) : -1L});
}

}  // namespace tpxm
