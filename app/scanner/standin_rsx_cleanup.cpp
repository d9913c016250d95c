// Stand-in. The real one releases the scan controllers and closes their library; without scan
// controllers there is nothing to release.
#include "app/scanner/scan_controller.h"

namespace tpxm {

void rsx_cleanup() {}

}  // namespace tpxm
