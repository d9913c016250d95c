// Histogram display preparation: building the display curves of the FCS, FIDA, FILDA, MCS and
// MCS-TA traces from the analysis results, and pointing the traces at their buffers.
#pragma once

namespace tpxm {

// Points every active trace of the display kinds at its buffers again (decay traces directly,
// the others through set_trace_hst_buffers).
void update_trace_buffers();

}  // namespace tpxm
