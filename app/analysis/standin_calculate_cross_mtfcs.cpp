// Stand-in. The real one accumulates the multi-tau cross-correlation of two channel lists; this
// one has nothing to correlate.
#include "app/analysis/fcs_multitau.h"

namespace tpxm {

int calculate_cross_mtfcs(int, int, int, int, int) { return -1; }

}  // namespace tpxm
