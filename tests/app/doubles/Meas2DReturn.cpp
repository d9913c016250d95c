// Double of the return to the main window: records the call.
#include "app/display/display_2d_entry.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void Meas2DReturn(int kind) { tpxm_test::log_display_call("Meas2DReturn", {kind}); }

}  // namespace tpxm
