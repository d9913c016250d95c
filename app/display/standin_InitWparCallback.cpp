// Stand-in. The real one opens the window-interval panel as its menu command;
// this one opens nothing.
#include "app/shell/panel_menu_commands.h"

namespace tpxm {

void InitWparCallback(int, int, void*, int) {}

}  // namespace tpxm
