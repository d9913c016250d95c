// Double of invalidate_fit_traces: records the call.
#include "app/display/fit_mcs_traces.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void invalidate_fit_traces() { tpxm_test::log_display_call("invalidate_fit_traces"); }

}  // namespace tpxm
