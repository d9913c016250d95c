// Double of the cursor information of a histogram or moment window: records kind and activation.
#include "app/datadisplay/histogram_windows.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void update_hst_cursor_info(int kind, int activate) {
  tpxm_test::log_display_call("update_hst_cursor_info", {kind, activate});
}

}  // namespace tpxm
