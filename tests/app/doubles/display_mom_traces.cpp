// Double of the moment window's trace drawing: records its argument.
#include "app/datadisplay/data_display.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void display_mom_traces(int kind) { tpxm_test::log_display_call("display_mom_traces", {kind}); }

}  // namespace tpxm
