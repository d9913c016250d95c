// Double of the 2D trace invalidation: records its arguments.
#include "app/display/trace_display.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void invalidate_traces(int scope, int kind) {
  tpxm_test::log_display_call("invalidate_traces", {scope, kind});
}

}  // namespace tpxm
