// Double of the histogram summary line: records the call.
#include "app/panels/parameter_panels.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void display_hist_msg(int mode) { tpxm_test::log_display_call("display_hist_msg", {mode}); }

}  // namespace tpxm
