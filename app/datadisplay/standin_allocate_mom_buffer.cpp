// Stand-in. The real one (re)creates the moment frame buffers of the active modules; this one
// leaves them as they are.
#include "app/datadisplay/mom_buffers.h"

namespace tpxm {

void allocate_mom_buffer(int) {}

}  // namespace tpxm
