// The trace table.
#include "app/display/traces.h"

namespace tpxm {

std::array<trace_2d, kNoOfTraces> traces{};
trace_2d* trace = &traces[0];

void traces_reset() {
  traces.fill(trace_2d{});
  trace = &traces[0];
}

}  // namespace tpxm
