// Double of the special parameters panel's refill: records the call.
#include "app/panels/parameter_panels.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void init_specpara_panel() { tpxm_test::log_display_call("init_specpara_panel"); }

}  // namespace tpxm
