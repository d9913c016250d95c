// Stand-in. The real one refills the step-device panel; this one does nothing.
#include "app/scanner/step_device.h"

namespace tpxm {

void init_dev_panel() {}

}  // namespace tpxm
