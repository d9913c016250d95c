// Stand-in. The real one builds the decay curve of a trace from the photon lists; this one builds
// nothing and the trace stays not valid.
#include "app/analysis/decay_trace_data.h"

namespace tpxm {

void prepare_decay_trace_data(trace_2d*) {}

}  // namespace tpxm
