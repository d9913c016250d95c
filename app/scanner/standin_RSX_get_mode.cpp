// Stand-in. The real one returns the scan-controller library's mode; without that library the
// controller counts as simulated (360), so nothing is checked against hardware limits.
#include "app/scanner/scan_controller.h"

namespace tpxm {

int16_t RSX_get_mode() { return 360; }

}  // namespace tpxm
