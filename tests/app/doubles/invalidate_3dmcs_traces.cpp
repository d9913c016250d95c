// Double of invalidate_3dmcs_traces: records the call.
#include "app/display/fit_mcs_traces.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void invalidate_3dmcs_traces(int module, int draw) {
  tpxm_test::log_display_call("invalidate_3dmcs_traces", {module, draw});
}

}  // namespace tpxm
