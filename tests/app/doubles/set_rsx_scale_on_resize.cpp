// Double of the scanner panels' scaling: counts its calls.
#include "app/shell/main_window_calls.h"
#include "tests/app/doubles/main_window_double.h"

namespace tpxm {

void set_rsx_scale_on_resize() { ++tpxm_test::main_window_double.rsx_scale_calls; }

}  // namespace tpxm
