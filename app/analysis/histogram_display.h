// Histogram display preparation: building the display curves of the FCS, FIDA, FILDA, MCS and
// MCS-TA traces from the analysis results, and pointing the traces at their buffers.
#pragma once

namespace tpxm {

// For each active main-window trace: limits its curve number to the curves in memory and
// points it at its data again, then its twins in the histogram windows. Leaves `trace` at the
// last record handled. No failure.
void update_trace_buffers();

}  // namespace tpxm
