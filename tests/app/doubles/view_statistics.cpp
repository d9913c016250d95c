// Double of the trace-statistics fill: records the call.
#include "app/datadisplay/data_display.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void view_statistics() {
  tpxm_test::log_display_call("view_statistics");
}

}  // namespace tpxm
