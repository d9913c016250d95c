// Stand-in. The real one gives the routing channels of a module type's FIFO format; this one
// knows none.
#include "app/datadisplay/histogram_parameters.h"

namespace tpxm {

int32_t find_max_rchan(int) { return 0; }

}  // namespace tpxm
