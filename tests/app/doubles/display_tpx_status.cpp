// Double of the status line: counts the redraws and keeps the markers seen at the last one.
#include "app/measure/measure_state.h"
#include "app/shell/tpx_status.h"
#include "tests/app/doubles/status_display_doubles.h"

namespace tpxm_test {

StatusDisplayCalls status_display_calls;

}  // namespace tpxm_test

namespace tpxm {

void display_tpx_status() {
  ++tpxm_test::status_display_calls.status;
  tpxm_test::status_display_calls.r_count = r_count;
  tpxm_test::status_display_calls.c_count = c_count;
}

}  // namespace tpxm
