// Stand-in. The real one accumulates the cross-correlation of two channel lists into the first
// channel's FCS curve; this one has nothing to correlate.
#include "app/analysis/fcs_cross.h"

namespace tpxm {

int calculate_cross_fcs(int, int, int, int, int) { return -1; }

}  // namespace tpxm
