// Double of the fit-statistics fill: records the call.
#include "app/datadisplay/data_display.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void view_fit_stat() {
  tpxm_test::log_display_call("view_fit_stat");
}

}  // namespace tpxm
