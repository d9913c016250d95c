// Stand-in. The real one builds the curve of an MCS-TA trace from the channel's MCS-TA
// histogram; this one leaves the trace as it is.
#include "app/analysis/mcsta_trace_data.h"

namespace tpxm {

void prepare_mcsta_trace_data(trace_2d*) {}

}  // namespace tpxm
