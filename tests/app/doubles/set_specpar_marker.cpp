// Double of set_specpar_marker: records the call.
#include "app/panels/specpar_markers.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void set_specpar_marker(int marker, int on) {
  tpxm_test::log_display_call("set_specpar_marker", {marker, on});
}

}  // namespace tpxm
