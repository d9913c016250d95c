// Double of the set-up of the EVT modules' special inputs (reference and image clock
// channels): records the call.
#include "app/panels/evt_inputs.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void configure_evt_spec_inputs(int mod_no) {
  tpxm_test::log_display_call("configure_evt_spec_inputs", {mod_no});
}

}  // namespace tpxm
