// Stand-in. The real one fills the EVT layout of the System Parameters panel; this one leaves it as loaded.
#include "app/panels/parameter_panels.h"

namespace tpxm {

void init_evt_spar_panel(int) {}

}  // namespace tpxm
