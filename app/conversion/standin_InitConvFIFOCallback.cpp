// Stand-in. The real one opens the FIFO-file conversion panel as its menu command;
// this one opens nothing.
#include "app/shell/panel_menu_commands.h"

namespace tpxm {

void InitConvFIFOCallback(int, int, void*, int) {}

}  // namespace tpxm
