// Stand-in. The real one marks the MCS-image 3D traces as not current; this one does nothing.
#include "app/display/fit_mcs_traces.h"

namespace tpxm {

void invalidate_3dmcs_traces(int, int) {}

}  // namespace tpxm
