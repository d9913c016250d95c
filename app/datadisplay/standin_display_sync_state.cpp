// Stand-in: the real one shows the sync state of every active module.
#include "app/datadisplay/data_display.h"

namespace tpxm {

void display_sync_state() {}

}  // namespace tpxm
