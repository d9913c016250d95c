// Stand-in. The real one sums the counts of a window of one curve of a module's memory; this one
// has none.
#include "app/display/curve3d.h"

namespace tpxm {

uint32_t get_intens_average_point(int16_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
  return 0;
}

}  // namespace tpxm
