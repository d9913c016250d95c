// Stand-in. The real one prepares the main panel's controls and refreshes its windows; this one
// does nothing.
#include "app/shell/main_panel.h"

namespace tpxm {

void initialize_meas_panel(int, int) {}

}  // namespace tpxm
