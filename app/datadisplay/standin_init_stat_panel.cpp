// Stand-in. The real one loads and fills the trace-statistics panel; this one loads nothing.
#include "app/datadisplay/data_display.h"

namespace tpxm {

void init_stat_panel(int) {  }

}  // namespace tpxm
