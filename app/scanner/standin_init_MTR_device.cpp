// Stand-in. The real one releases the step-motor device and initialises it again from its
// configuration file; this one releases nothing and initialises nothing.
#include "app/scanner/step_device.h"

namespace tpxm {

void init_MTR_device(const char*) {}

}  // namespace tpxm
