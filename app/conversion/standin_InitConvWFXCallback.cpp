// Stand-in. The real one opens the data-file conversion panel as its menu command;
// this one opens nothing.
#include "app/shell/panel_menu_commands.h"

namespace tpxm {

void InitConvWFXCallback(int, int, void*, int) {}

}  // namespace tpxm
