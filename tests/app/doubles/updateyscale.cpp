// Double of the Y-scale update of the active graph window: records the call.
#include "app/display/display_2d_entry.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void updateyscale() { tpxm_test::log_display_call("updateyscale"); }

}  // namespace tpxm
