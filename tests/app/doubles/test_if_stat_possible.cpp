// Double of the statistics check: records the call and returns the test's stat_possible.
#include "app/datadisplay/data_display.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

int test_if_stat_possible() {
  tpxm_test::log_display_call("test_if_stat_possible");
  return tpxm_test::display_calls.stat_possible;
}

}  // namespace tpxm
