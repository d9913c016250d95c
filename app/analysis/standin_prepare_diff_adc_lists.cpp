// Stand-in: the real one analyses the saved photon files of the run; this one analyses nothing.
#include "app/analysis/after_run_analysis.h"

namespace tpxm {

int prepare_diff_adc_lists() { return 0; }

}  // namespace tpxm
