// Stand-in. The real one fills the production-data and adjust panel; this one does nothing.
#include "app/panels/parameter_panels.h"

namespace tpxm {

void init_adjust_panel(int, TPX_EEP_Data*) {  }

}  // namespace tpxm
