// Stand-in. The real one redraws the moment windows after a parameter change; this one draws nothing.
#include "app/datadisplay/data_display.h"

namespace tpxm {

void update_mom_wnd(int, int) {  }

}  // namespace tpxm
