// The main panel's parameter controls as the rest of the program refreshes them.
#pragma once

#include "app/shell/main_panel_setup.h"

namespace tpxm {


}  // namespace tpxm
