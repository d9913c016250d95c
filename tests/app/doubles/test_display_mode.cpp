// Double of the 2D display-mode check: counts its calls and leaves D2_disp_mode alone.
#include "app/datadisplay/display_mode.h"
#include "tests/app/doubles/setter_doubles.h"

namespace tpxm {
void test_display_mode() { ++tpxm_test::setter_doubles.test_display_mode_calls; }
}  // namespace tpxm
