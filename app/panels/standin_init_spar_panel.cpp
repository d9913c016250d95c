// Stand-in. The real one refills the system-parameter panel; this one does nothing.
#include "app/panels/parameter_panels.h"

namespace tpxm {

void init_spar_panel(int) {}

}  // namespace tpxm
