// Double of set_number_of_cursors: records the call.
#include "app/datadisplay/window_display.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void set_number_of_cursors(int) {
  tpxm_test::log_display_call("set_number_of_cursors", {});
}

}  // namespace tpxm
