// Handles of the predefined-setups panels, 0 until loaded.
#include "app/shell/panel_handles.h"

namespace tpxm {

int set_panel = 0;
int mset_panel = 0;

}  // namespace tpxm
