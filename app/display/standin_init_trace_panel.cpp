// Stand-in. The real one refills the 2D-trace attribute panel; this one does nothing.
#include "app/display/trace_display.h"

namespace tpxm {

void init_trace_panel() {}

}  // namespace tpxm
