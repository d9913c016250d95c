// Double of set_3dgraph_attributes: records the call.
#include "app/display/display_controls.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void set_3dgraph_attributes(int mode) {
  tpxm_test::log_display_call("set_3dgraph_attributes", {static_cast<long>(calc_gr - grdata.data()), mode});
}

}  // namespace tpxm
