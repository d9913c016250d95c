// Stand-in. The real one activates the 3D display of one graph window; this one does nothing.
#include "app/display/trace_display.h"

namespace tpxm {

void activate_3d_wnd(graph_window*) {}

}  // namespace tpxm
