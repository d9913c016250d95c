// Double of the histogram plot deletion: records its arguments.
#include "app/display/trace_display.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void delete_hst_plots(int kind, int draw, int flag) {
  tpxm_test::log_display_call("delete_hst_plots", {kind, draw, flag});
}

}  // namespace tpxm
