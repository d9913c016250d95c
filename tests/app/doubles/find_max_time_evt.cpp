// Double of the EVT time scan: answers the scripted result and time.
#include "app/conversion/time_scan.h"
#include "tests/app/doubles/conversion_doubles.h"

namespace tpxm_test {
int evt_scan_result = 0;
double evt_scan_time = 0.0;
}  // namespace tpxm_test

namespace tpxm {

int find_max_time_evt(const char*, double* max_time) {
  if (tpxm_test::evt_scan_result >= 0) *max_time = tpxm_test::evt_scan_time;
  return tpxm_test::evt_scan_result;
}

}  // namespace tpxm
