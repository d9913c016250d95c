// Double of the fitting of the 2D cursors into the visible range: records the call.
#include "app/display/graph_axes.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void fit_cursors_to_view() { tpxm_test::log_display_call("fit_cursors_to_view"); }

}  // namespace tpxm
