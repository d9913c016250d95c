// Stand-in. The real one gives the routing bits a FIFO format needs for x and y channels; this one
// gives none.
#include "app/conversion/fifo_conversion.h"

namespace tpxm {

int find_rout_bits(int, int, int, int) { return 0; }

}  // namespace tpxm
