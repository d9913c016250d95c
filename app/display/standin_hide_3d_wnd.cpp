// Stand-in. The real one closes the graph windows W2 to W8 whose parameters switch them off and
// marks the others open; this one leaves the windows as they are.
#include "app/display/trace_display.h"

namespace tpxm {

void hide_3d_wnd(int) {}

}  // namespace tpxm
