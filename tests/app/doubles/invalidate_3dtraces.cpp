// Double of the 3D trace invalidation: records its arguments.
#include "app/display/trace_display.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void invalidate_3dtraces(int window, int del) {
  tpxm_test::log_display_call("invalidate_3dtraces", {window, del});
}

}  // namespace tpxm
