// Stand-in. The real one refills the display-parameter panel; this one does nothing.
#include "app/datadisplay/data_display.h"

namespace tpxm {

void init_dpar_panel() {}

}  // namespace tpxm
