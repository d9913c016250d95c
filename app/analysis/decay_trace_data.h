// Decay curves of the display built from the photon lists of a photon-stream run.
#pragma once

namespace tpxm {

struct trace_2d;

// Builds the decay curve of trace `t` from the photon lists and marks the trace valid when
// the curve is complete.
void prepare_decay_trace_data(trace_2d* t);

}  // namespace tpxm
