// Double of the 3D display redraw: records the call.
#include "app/datadisplay/data_display.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void display_3d_traces() {
  tpxm_test::log_display_call("display_3d_traces");
}

}  // namespace tpxm
