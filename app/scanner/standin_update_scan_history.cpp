// Stand-in. The real one updates the scanner's list of recent settings; this one leaves it as it
// is.
#include "app/scanner/scanner_records.h"

namespace tpxm {

int update_scan_history() { return 0; }

}  // namespace tpxm
