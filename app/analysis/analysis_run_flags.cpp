// Flags of the photon analysis that the main window shows.
#include "app/analysis/analysis_run_flags.h"

namespace tpxm {

std::atomic<int> AnalyzeNotFinished{0};
std::atomic<int> calc_hst{0};

void analysis_run_flags_reset() {
  AnalyzeNotFinished.store(0, std::memory_order_relaxed);
  calc_hst.store(0, std::memory_order_relaxed);
}

}  // namespace tpxm
