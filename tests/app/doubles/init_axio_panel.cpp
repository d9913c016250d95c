// Double of the microscope-focus panel refill: records its argument.
#include "app/panels/parameter_panels.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void init_axio_panel(int what) {
  tpxm_test::log_display_call("init_axio_panel", {what});
}

}  // namespace tpxm
