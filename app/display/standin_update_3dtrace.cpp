// Stand-in. The real one recomputes part of one 3D window; this one does nothing.
#include "app/display/trace_display.h"

namespace tpxm {

void update_3dtrace(graph_window*, int, int) {}

}  // namespace tpxm
