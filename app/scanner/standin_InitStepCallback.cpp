// Stand-in. The real one opens the step-motor device panel as its menu command;
// this one opens nothing.
#include "app/shell/panel_menu_commands.h"

namespace tpxm {

void InitStepCallback(int, int, void*, int) {}

}  // namespace tpxm
