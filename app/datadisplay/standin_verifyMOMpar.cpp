// Stand-in. The real one limits the moments windows' parameters to the current mode; this one
// leaves them as loaded.
#include "app/datadisplay/mom_buffers.h"

namespace tpxm {

void verifyMOMpar() {}

}  // namespace tpxm
