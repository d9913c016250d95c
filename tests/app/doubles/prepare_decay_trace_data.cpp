// Double of the decay curve built from the photon lists: records which trace.
#include "app/analysis/decay_trace_data.h"
#include "app/display/traces.h"
#include "tests/app/doubles/display_doubles.h"

namespace tpxm {

void prepare_decay_trace_data(trace_2d* t) {
  tpxm_test::display_doubles.decay_built.push_back(static_cast<int>(t - traces.data()));
}

}  // namespace tpxm
