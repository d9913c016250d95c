// Double of the EVT layout's fill: records the call.
#include "app/panels/parameter_panels.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void init_evt_spar_panel(int level) { tpxm_test::log_display_call("init_evt_spar_panel", {level}); }

}  // namespace tpxm
