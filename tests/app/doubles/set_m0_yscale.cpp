// Double of the Y-axis set-up of a count histogram or moment window: records the kind.
#include "app/datadisplay/data_display.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void set_m0_yscale(int kind) { tpxm_test::log_display_call("set_m0_yscale", {kind}); }

}  // namespace tpxm
