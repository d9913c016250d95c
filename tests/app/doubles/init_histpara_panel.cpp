// Double of the histogram parameters panel's refill: records the call.
#include "app/panels/parameter_panels.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void init_histpara_panel(int panel) { tpxm_test::log_display_call("init_histpara_panel", {panel}); }

}  // namespace tpxm
