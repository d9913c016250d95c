// Stand-in. The real one builds a row of the active window's 3D data set; this one builds none.
#include "app/display/curve3d.h"

namespace tpxm {

int16_t get_3Dcurve(int16_t, int32_t, uint16_t*) { return -1; }

}  // namespace tpxm
