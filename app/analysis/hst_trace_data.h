// Display preparation of the histogram traces of the FIFO modes.
#pragma once

#include <cstdint>

namespace tpxm {

// Builds the curve of trace `index` (0..7) of histogram window `kind` (2 FCS, 3 FIDA, 4 FILDA,
// 5 MCS, 6 MCS-TA; 0x100 set: show only results that exist) from the analysis results, marks
// the trace valid and copies its histogram-description value into it.
void prepare_hst_trace_data(int16_t kind, int index);

}  // namespace tpxm
