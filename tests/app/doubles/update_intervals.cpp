// Double of the window clamping of an axis: records the call.
#include "app/display/window_intervals.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void update_intervals(int axis) { tpxm_test::log_display_call("update_intervals", {axis}); }

}  // namespace tpxm
