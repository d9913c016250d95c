// Stand-in. The real one grows the MCS-image buffers of the routing channels; this one leaves them
// as they are.
#include "app/analysis/mcsta_histograms.h"

namespace tpxm {

void test_mcs_buffers() {}

}  // namespace tpxm
