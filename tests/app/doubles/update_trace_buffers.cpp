// Double of the trace re-pointing after a memory change: counts its calls (in both records the
// tests read).
#include "tests/app/doubles/update_trace_buffers.h"

#include "app/analysis/histogram_display.h"
#include "tests/app/doubles/setter_doubles.h"

namespace tpxm_test {
int update_trace_buffers_calls = 0;
}  // namespace tpxm_test

namespace tpxm {
void update_trace_buffers() {
  ++tpxm_test::update_trace_buffers_calls;
  ++tpxm_test::setter_doubles.update_trace_buffers_calls;
}
}  // namespace tpxm
