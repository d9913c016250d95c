// Stand-in: the real one shows the page chosen in the display-page control.
#include "app/display/trace_display.h"

namespace tpxm {

int DPageCallback(int, int, int, void*, int, int) { return 0; }

}  // namespace tpxm
