// Stand-in. The real one loads and fills the fit-statistics panel; this one loads nothing.
#include "app/datadisplay/data_display.h"

namespace tpxm {

void init_fstat_panel() {  }

}  // namespace tpxm
