// Stand-in. The real one builds the MCS-TA histogram of a channel against the trigger channel;
// this one calculates nothing and says so (1: not calculated now).
#include "app/analysis/mcsta_histograms.h"

namespace tpxm {

int calculate_mcsta(fcs_module_state*, int, int, int, int) { return 1; }

}  // namespace tpxm
