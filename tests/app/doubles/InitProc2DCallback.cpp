// Double of the data-operation panel's opening command: records the panel it came from.
#include "app/datadisplay/data_panels.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void InitProc2DCallback(int menubar, int item, void*, int panel) {
  tpxm_test::log_display_call("InitProc2DCallback", {menubar, item, panel});
}

}  // namespace tpxm
