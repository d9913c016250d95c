// Stand-in. The real one sets up the panel of a histogram window kind; this one does nothing.
#include "app/datadisplay/data_display.h"

namespace tpxm {

void init_hst_panel(int) {}

}  // namespace tpxm
