// Double of update_mcs_3d_traces: records the call.
#include "app/display/fit_mcs_traces.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void update_mcs_3d_traces() { tpxm_test::log_display_call("update_mcs_3d_traces"); }

}  // namespace tpxm
