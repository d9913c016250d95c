// Double of init_fifo_scan_leds: records the call.
#include "app/datadisplay/window_display.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void init_fifo_scan_leds() {
  tpxm_test::log_display_call("init_fifo_scan_leds", {});
}

}  // namespace tpxm
