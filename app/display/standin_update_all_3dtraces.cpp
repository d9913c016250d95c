// Stand-in. The real one recomputes part of every active 3D window; this one does nothing.
#include "app/display/trace_display.h"

namespace tpxm {

void update_all_3dtraces(int, int) {}

}  // namespace tpxm
