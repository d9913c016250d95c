// Stand-in. The real one opens the 3D trace-parameter panel as its menu command;
// this one opens nothing.
#include "app/shell/panel_menu_commands.h"

namespace tpxm {

void InitT3parCallback(int, int, void*, int) {}

}  // namespace tpxm
