// Double of the graph titles: counts the calls that title every window.
#include "app/display/graph_windows.h"
#include "tests/app/doubles/result_doubles.h"

namespace tpxm {

void set_graph_title(graph_window* window) {
  if (window == nullptr) ++tpxm_test::result_doubles.graph_titles;
}

}  // namespace tpxm
