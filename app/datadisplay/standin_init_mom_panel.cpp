// Stand-in. The real one sets up the panel of a moment window kind; this one does nothing.
#include "app/datadisplay/data_display.h"

namespace tpxm {

void init_mom_panel(int) {}

}  // namespace tpxm
