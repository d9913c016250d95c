// Display preparation of the histogram traces of the FIFO modes.
#pragma once

#include <cstdint>

namespace tpxm {

// Builds the curve of trace `index` (0..7) of histogram window `kind` (2 FCS, 3 FIDA, 4 FILDA,
// 5 MCS, 6 MCS-TA; 0x100 set: show only results that exist) from the analysis results, marks
// the trace valid and copies its histogram-description value into it.
void prepare_hst_trace_data(int16_t kind, int index);

// 1 while a display preparation works on the final result of a run.
extern int32_t final_hst_calc;
// 1 while the results are prepared for saving.
extern int32_t saving_hst_results;

}  // namespace tpxm
