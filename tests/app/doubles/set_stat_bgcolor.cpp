// Double of the trace-statistics colours: records the call.
#include "app/datadisplay/data_display.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void set_stat_bgcolor() {
  tpxm_test::log_display_call("set_stat_bgcolor");
}

}  // namespace tpxm
