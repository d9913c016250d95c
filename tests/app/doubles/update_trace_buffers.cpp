// Double of the trace-buffer update: counts its calls.
#include "tests/app/doubles/update_trace_buffers.h"

#include "app/analysis/histogram_display.h"

namespace tpxm_test {
int update_trace_buffers_calls = 0;
}  // namespace tpxm_test

namespace tpxm {
void update_trace_buffers() { ++tpxm_test::update_trace_buffers_calls; }
}  // namespace tpxm
