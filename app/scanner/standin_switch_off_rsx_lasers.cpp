// Stand-in. The real one switches off the lasers of the scan controllers in use; without
// scan controllers there is nothing to switch off.
#include "app/scanner/scan_controller.h"

namespace tpxm {

void switch_off_rsx_lasers() {}

}  // namespace tpxm
