// Stand-in. The real one rebuilds the MCS-image 3D traces; this one does nothing.
#include "app/display/fit_mcs_traces.h"

namespace tpxm {

void update_mcs_3d_traces() {}

}  // namespace tpxm
