// Stand-in. The real one refills the window-interval panel; this one does nothing.
#include "app/display/trace_display.h"

namespace tpxm {

void init_wpar_panel() {}

}  // namespace tpxm
