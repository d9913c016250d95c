// Double of the moment plot deletion: records its arguments.
#include "app/datadisplay/data_display.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void delete_mom_plots(int window, int draw, int flag) {
  tpxm_test::log_display_call("delete_mom_plots", {window, draw, flag});
}

}  // namespace tpxm
