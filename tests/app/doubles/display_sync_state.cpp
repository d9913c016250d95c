// Double of the sync-state display: records the call.
#include "app/datadisplay/data_display.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void display_sync_state() { tpxm_test::log_display_call("display_sync_state"); }

}  // namespace tpxm
