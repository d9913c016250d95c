// Stand-in for show_mom_wnd: the real one loads, shows or hides moment windows; this one does
// nothing.
#include "app/datadisplay/window_display.h"

namespace tpxm {

void show_mom_wnd(int, int) {}

}  // namespace tpxm
