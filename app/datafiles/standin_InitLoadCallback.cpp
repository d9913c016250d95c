// Stand-in. The real one is the load command of the menus; this one loads nothing and sends no
// load-ended event.
#include "app/datafiles/load_command.h"

namespace tpxm {

void InitLoadCallback(int, int, void*, int) {}

}  // namespace tpxm
