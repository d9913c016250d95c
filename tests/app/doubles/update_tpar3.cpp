// Double of the 3D-trace attribute panel refresh: records its arguments.
#include "app/display/trace_display.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void update_tpar3(int what, int flag) {
  tpxm_test::log_display_call("update_tpar3", {what, flag});
}

}  // namespace tpxm
