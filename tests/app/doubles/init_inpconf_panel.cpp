// Double of the input configuration panel's fill: records the call.
#include "app/panels/inpconf_panel.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void init_inpconf_panel() { tpxm_test::log_display_call("init_inpconf_panel", {}); }

}  // namespace tpxm
