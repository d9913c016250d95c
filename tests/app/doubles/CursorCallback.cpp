// Double of the graph windows' cursor command: records the menu bar, the item and the panel.
#include "app/display/graph_windows.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void CursorCallback(int menubar, int item, void*, int panel) {
  tpxm_test::log_display_call("CursorCallback", {menubar, item, panel});
}

}  // namespace tpxm
