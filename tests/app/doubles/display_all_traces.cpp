// Double of the redraw of every display: records the call and serves a deferred stop as the
// 2D display does: it waits for the active module to leave the armed state and stops it once
// 1 s has passed.
#include "app/display/trace_display.h"
#include "app/measure/measure_state.h"
#include "app/measure/stop_interrupt.h"
#include "common/utilities.h"
#include "tests/app/doubles/display_calls_double.h"
#include "tpxlib/tpx_capi.h"

namespace tpxm {

void display_all_traces() {
  auto& d = tpxm_test::display_calls;
  tpxm_test::log_display_call("display_all_traces");
  if (stop_pending == 0) {
    d.stop_pending_since = -1.0;
    return;
  }
  const double now = qd::QDTimer();
  if (d.stop_pending_since < 0.0) d.stop_pending_since = now;
  int16_t state = 0;
  if (TPX_test_state(act_mod, &state) == 0 && (state & 0x80) == 0) {
    stop_pending = 0;
  } else if (now - d.stop_pending_since >= 1.0) {
    (void)TPX_stop_measurement(act_mod);
    stop_pending = 0;
  }
  if (stop_pending == 0) d.stop_pending_since = -1.0;
}

}  // namespace tpxm
