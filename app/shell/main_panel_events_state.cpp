// State of the main panel's events.
#include "app/shell/main_panel_events.h"

namespace tpxm {

int full_screen = 0;
int status_shown_this_tick = 0;
std::vector<int> mshift_list;
int scroll_width = 0;
int display_passes = 0, passes_acknowledged = 0;

}  // namespace tpxm
