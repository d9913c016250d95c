// Double of the store of the 3D cursor positions: records the call.
#include "app/datadisplay/data_display.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void store_3dcursors_state() { tpxm_test::log_display_call("store_3dcursors_state"); }

}  // namespace tpxm
