// Double of set_cursor_attributes: records the call.
#include "app/datadisplay/window_display.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void set_cursor_attributes(int) {
  tpxm_test::log_display_call("set_cursor_attributes", {});
}

}  // namespace tpxm
