// Stand-in. The real one opens the Save panel as its menu command;
// this one opens nothing.
#include "app/shell/panel_menu_commands.h"

namespace tpxm {

void InitSaveCallback(int, int, void*, int) {}

}  // namespace tpxm
