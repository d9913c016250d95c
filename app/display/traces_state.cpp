// The trace table.
#include "app/display/traces.h"

#include "app/measure/state_machine.h"

namespace tpxm {

std::array<trace_2d, kNoOfTraces> traces{};
trace_2d* trace = &traces[0];
int32_t no_of_active_traces = 0;  // declared with the state machine, which counts it
int32_t no_of_active_3dtraces = 0, no_of_active_mcs_3dtraces = 0;

void traces_reset() {
  traces.fill(trace_2d{});
  trace = &traces[0];
  no_of_active_3dtraces = no_of_active_mcs_3dtraces = 0;
}

}  // namespace tpxm
