// Double of FCSCtrlCallback: records the call.
#include "app/datadisplay/histogram_windows.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

int FCSCtrlCallback(int panel, int control, int event, void*, int, int) {
  tpxm_test::log_display_call("FCSCtrlCallback", {panel, control, event});
  return 0;
}

}  // namespace tpxm
