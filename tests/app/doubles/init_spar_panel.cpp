// Double of the system-parameter panel refill: records the mode.
#include "app/panels/parameter_panels.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void init_spar_panel(int mode) {
  tpxm_test::log_display_call("init_spar_panel", {mode});
}

}  // namespace tpxm
