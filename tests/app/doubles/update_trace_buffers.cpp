// Double of the trace re-pointing after a memory change: counts its calls.
#include "app/analysis/histogram_display.h"
#include "tests/app/doubles/setter_doubles.h"

namespace tpxm {
void update_trace_buffers() { ++tpxm_test::setter_doubles.update_trace_buffers_calls; }
}  // namespace tpxm
