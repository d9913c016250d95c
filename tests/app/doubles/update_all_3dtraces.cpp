// Double of the recomputation of every 3D window: records its arguments.
#include "app/display/trace_display.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void update_all_3dtraces(int what, int page) {
  tpxm_test::log_display_call("update_all_3dtraces", {what, page});
}

}  // namespace tpxm
