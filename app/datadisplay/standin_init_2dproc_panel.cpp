// Stand-in. The real one refills the 2D data-operation panel; this one cannot fill it.
#include "app/datadisplay/data_display.h"

namespace tpxm {

int init_2dproc_panel() { return 0; }

}  // namespace tpxm
