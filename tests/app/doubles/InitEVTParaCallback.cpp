// Double of the opening of the EVT parameters panel: records the call.
#include "app/panels/evtpara_panel.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

int InitEVTParaCallback(int, int control, int event, void*, int, int) {
  tpxm_test::log_display_call("InitEVTParaCallback", {control, event});
  return 0;
}

}  // namespace tpxm
