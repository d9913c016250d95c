// Stand-in. The real one redraws the main window and the open display windows and waits up to
// 1 s for a deferred stop to end by itself; this one draws nothing and stops a module whose
// stop is deferred at once.
#include "app/display/trace_display.h"
#include "app/measure/measure_state.h"
#include "app/measure/stop_interrupt.h"
#include "tpxlib/tpx_capi.h"

namespace tpxm {

void display_all_traces() {
  if (stop_pending == 0) return;
  (void)TPX_stop_measurement(act_mod);
  stop_pending = 0;
}

}  // namespace tpxm
