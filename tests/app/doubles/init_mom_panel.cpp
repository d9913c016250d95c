// Double of the moment window panel set-up: records the kind.
#include "app/datadisplay/data_display.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void init_mom_panel(int kind) {
  tpxm_test::log_display_call("init_mom_panel", {kind});
}

}  // namespace tpxm
