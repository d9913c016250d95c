// Stand-in: the real one sets the scan-controller control panel's controls for the state.
#include "app/scanner/scanner_records.h"

namespace tpxm {

void update_rsx_ctrls(int) {}

}  // namespace tpxm
