// Double of dim_display_ctrls: records the call.
#include "app/display/display_controls.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void dim_display_ctrls(int dim) {
  tpxm_test::log_display_call("dim_display_ctrls", {dim});
}

}  // namespace tpxm
