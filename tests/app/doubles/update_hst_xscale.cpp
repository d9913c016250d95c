// Double of update_hst_xscale: records the call.
#include "app/datadisplay/histogram_windows.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void update_hst_xscale(int kind) { tpxm_test::log_display_call("update_hst_xscale", {kind}); }

}  // namespace tpxm
