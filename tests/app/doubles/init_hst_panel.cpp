// Double of the histogram window panel set-up: records the kind.
#include "app/datadisplay/data_display.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void init_hst_panel(int kind) {
  tpxm_test::log_display_call("init_hst_panel", {kind});
}

}  // namespace tpxm
