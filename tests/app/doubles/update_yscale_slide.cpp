// Double of update_yscale_slide: records the call.
#include "app/display/display_controls.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void update_yscale_slide() {
  tpxm_test::log_display_call("update_yscale_slide", {static_cast<long>(calc_gr - grdata.data())});
}

}  // namespace tpxm
