// Double of the 3D window sync after a setup load: records its flag.
#include "app/display/trace_display.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void hide_3d_wnd(int flag) { tpxm_test::log_display_call("hide_3d_wnd", {flag}); }

}  // namespace tpxm
