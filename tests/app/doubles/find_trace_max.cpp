// Double of find_trace_max: records the range and returns the test's maximum.
#include "app/display/display_controls.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

uint32_t find_trace_max(trace_2d* trace, int32_t first, int32_t last) {
  tpxm_test::log_display_call("find_trace_max", {trace != nullptr ? 1L : 0L, first, last});
  return tpxm_test::display_calls.trace_max;
}

}  // namespace tpxm
