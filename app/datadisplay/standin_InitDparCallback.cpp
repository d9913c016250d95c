// Stand-in. The real one opens the display-parameter panel as its menu command;
// this one opens nothing.
#include "app/shell/panel_menu_commands.h"

namespace tpxm {

void InitDparCallback(int, int, void*, int) {}

}  // namespace tpxm
