// Stand-in: the real one starts the scan controller's scanning for a measurement.
#include "app/scanner/scanner_records.h"

namespace tpxm {

void StartScanner() {}

}  // namespace tpxm
