// Double of set_curr_yscale_slide: records the call.
#include "app/display/display_controls.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void set_curr_yscale_slide(ext_slide*) { tpxm_test::log_display_call("set_curr_yscale_slide"); }

}  // namespace tpxm
