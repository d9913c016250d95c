// Stand-in. The real one builds the MCS-TA image (per-pixel histogram) of a channel; this one
// calculates nothing and says so (1: not calculated now).
#include "app/analysis/mcsta_histograms.h"

namespace tpxm {

int calculate_mcsta_img(fcs_module_state*, int, int, int, int) { return 1; }

}  // namespace tpxm
