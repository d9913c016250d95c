// Double of the redraw of one display: records its kind.
#include "app/display/trace_display.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void display_traces(int kind) {
  tpxm_test::log_display_call("display_traces", {kind});
}

}  // namespace tpxm
