// Stand-in. The real one is the Exit command of the menu bars; this one does nothing.
#include "app/shell/main_window_calls.h"

namespace tpxm {

void ExitCallback(int, int, void*, int) {}

}  // namespace tpxm
