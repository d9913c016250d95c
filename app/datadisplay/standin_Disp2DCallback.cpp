// Stand-in. The real one opens the separate 2D data display as its menu command;
// this one opens nothing.
#include "app/shell/panel_menu_commands.h"

namespace tpxm {

void Disp2DCallback(int, int, void*, int) {}

}  // namespace tpxm
