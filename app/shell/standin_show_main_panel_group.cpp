// Stand-in. The real one shows or hides a parameter group of the main panel; this one does
// nothing.
#include "app/shell/options_panel.h"

namespace tpxm {

void show_main_panel_group(int, int) {}

}  // namespace tpxm
