// Stand-in for show_hst_wnd: the real one loads, shows or hides histogram windows; this one does
// nothing.
#include "app/datadisplay/window_display.h"

namespace tpxm {

void show_hst_wnd(int, int, int) {}

}  // namespace tpxm
