// Stand-in. The real one builds the curve of a histogram-window trace from the analysis results;
// this one builds nothing.
#include "app/analysis/hst_trace_data.h"

namespace tpxm {

void prepare_hst_trace_data(int16_t, int) {}

}  // namespace tpxm
