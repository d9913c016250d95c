// Stand-in for dim_display_ctrls: the real one dims or enables the display-mode controls of the
// main panel and the display panels; this one does nothing.
#include "app/display/display_controls.h"

namespace tpxm {

void dim_display_ctrls(int) {}

}  // namespace tpxm
