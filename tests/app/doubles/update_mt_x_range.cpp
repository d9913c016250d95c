// Double of the MCS window's range update: records the reset flag.
#include "app/datadisplay/data_display.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void update_mt_x_range(double, int reset) { tpxm_test::log_display_call("update_mt_x_range", {reset}); }

}  // namespace tpxm
