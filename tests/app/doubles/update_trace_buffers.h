// The record of the trace-buffer update's double.
#pragma once

namespace tpxm_test {
extern int update_trace_buffers_calls;  // calls since the test reset it
}  // namespace tpxm_test
