// Double of the time axis of a graph: records the call.
#include "app/display/graph_axes.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void set_x_axis(int panel, int control) {
  tpxm_test::log_display_call("set_x_axis", {panel, control});
}

}  // namespace tpxm
