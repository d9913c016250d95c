// Stand-in. The real one warns when a setup's line time or zoom exceeds the controller's
// EEPROM limits; without a controller there is nothing to warn about.
#include "app/scanner/scan_controller.h"

namespace tpxm {

void test_rsx_params(float, float) {}

}  // namespace tpxm
