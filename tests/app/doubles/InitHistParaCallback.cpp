// Double of the histogram parameters panel's opening: records the call.
#include "app/panels/histpara_controls.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

int InitHistParaCallback(int panel, int control, int event, void*, int, int) {
  tpxm_test::log_display_call("InitHistParaCallback", {panel, control, event});
  return 0;
}

}  // namespace tpxm
