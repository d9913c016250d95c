// Stand-in: the real one stops the scanner at the end of a measurement.
#include "app/scanner/scanner_records.h"

namespace tpxm {

void StopScanner() {}

}  // namespace tpxm
