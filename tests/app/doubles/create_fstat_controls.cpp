// Double of the fit-statistics rows rebuild: records the call.
#include "app/datadisplay/data_display.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void create_fstat_controls() {
  tpxm_test::log_display_call("create_fstat_controls");
}

}  // namespace tpxm
