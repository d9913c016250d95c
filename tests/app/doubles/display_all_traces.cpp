// Double of the redraw of every display: records the call.
#include "app/display/trace_display.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void display_all_traces() {
  tpxm_test::log_display_call("display_all_traces");
}

}  // namespace tpxm
