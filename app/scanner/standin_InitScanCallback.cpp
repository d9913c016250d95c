// Stand-in. The real one opens the scan panel as its menu command;
// this one opens nothing.
#include "app/shell/panel_menu_commands.h"

namespace tpxm {

void InitScanCallback(int, int, void*, int) {}

}  // namespace tpxm
