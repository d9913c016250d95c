// Double of the 2D data-operation panel refill: records the call and returns the set result.
#include "app/datadisplay/data_display.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

int init_2dproc_panel() {
  tpxm_test::log_display_call("init_2dproc_panel");
  return tpxm_test::display_calls.init_2dproc_result;
}

}  // namespace tpxm
