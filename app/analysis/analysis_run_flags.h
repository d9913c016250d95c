// Flags of the photon analysis that the main window shows during a FIFO run. The analysis tasks
// write them on other threads; their owner sets them, until it is built they stay at 0.
#pragma once

#include <atomic>

namespace tpxm {

extern std::atomic<int> AnalyzeNotFinished;  // the analysis has photons left to work through
extern std::atomic<int> calc_hst;            // the histogram calculation is active

// Back to 0.
void analysis_run_flags_reset();

}  // namespace tpxm
