// Stand-in. The real one gives the shape of the active window's 3D data set; this one gives an
// empty set.
#include "app/display/curve3d.h"

namespace tpxm {

data3d_shape active_3d_shape() { return {0, 0}; }

}  // namespace tpxm
