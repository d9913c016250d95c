// Double of the histogram window's vertical slider update: records the kind.
#include "app/datadisplay/data_display.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void update_HST_Vslide(int kind) {
  tpxm_test::log_display_call("update_HST_Vslide", {kind});
}

}  // namespace tpxm
