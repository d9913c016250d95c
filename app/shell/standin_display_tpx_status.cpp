// Stand-in. The real one rebuilds the status line; this one does nothing.
#include "app/shell/tpx_status.h"

namespace tpxm {

void display_tpx_status() {}

}  // namespace tpxm
