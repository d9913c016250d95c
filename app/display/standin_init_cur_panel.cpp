// Stand-in. The real one refills the cursor panel from the active window's cursors; this one does nothing.
#include "app/display/trace_display.h"

namespace tpxm {

void init_cur_panel() {  }

}  // namespace tpxm
