// Stand-in. The real one opens the 2D trace-parameter panel as its menu command;
// this one opens nothing.
#include "app/shell/panel_menu_commands.h"

namespace tpxm {

void InitTparCallback(int, int, void*, int) {}

}  // namespace tpxm
