// Stand-in: the real one polls the scan controller and updates the scanner panel.
#include "app/scanner/scanner_records.h"

namespace tpxm {

void check_rsx_status() {}

}  // namespace tpxm
