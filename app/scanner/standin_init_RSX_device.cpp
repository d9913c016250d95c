// Stand-in. The real one applies the scanner record to the scan-controller device and rebuilds
// the scanner panels; this one touches no device.
#include "app/scanner/scan_controller.h"

namespace tpxm {

void init_RSX_device() {}

}  // namespace tpxm
