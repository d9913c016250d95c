// Stand-in. The real one refills the microscope-focus panel; this one does nothing.
#include "app/panels/parameter_panels.h"

namespace tpxm {

void init_axio_panel(int) {}

}  // namespace tpxm
