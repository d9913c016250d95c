// Double of the display-parameter panel refill: records the call.
#include "app/datadisplay/data_display.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void init_dpar_panel() {
  tpxm_test::log_display_call("init_dpar_panel");
}

}  // namespace tpxm
