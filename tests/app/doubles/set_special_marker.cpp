// Double of set_special_marker: records the call.
#include "app/panels/special_markers.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void set_special_marker(int marker, int on) {
  tpxm_test::log_display_call("set_special_marker", {marker, on});
}

}  // namespace tpxm
