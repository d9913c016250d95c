// State of the main panel's events.
#include "app/shell/main_panel_events.h"

namespace tpxm {

int full_screen = 0;

}  // namespace tpxm
