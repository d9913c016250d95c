// Stand-in: the real one dims the display-mode controls while a measurement runs.
#include "app/display/trace_display.h"

namespace tpxm {

void dim_display_ctrls(int) {}

}  // namespace tpxm
