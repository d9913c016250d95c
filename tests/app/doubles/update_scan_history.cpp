// Double of the scanner's history update: records was_scan_measure at each call.
#include "app/scanner/scanner_records.h"
#include "tests/app/doubles/setter_doubles.h"

namespace tpxm_test {
SetterDoubles setter_doubles;
}  // namespace tpxm_test

namespace tpxm {
int update_scan_history() {
  tpxm_test::setter_doubles.scan_history_calls.push_back(was_scan_measure);
  return 0;
}
}  // namespace tpxm
