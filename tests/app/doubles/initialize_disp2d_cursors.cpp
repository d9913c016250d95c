// Double of the cursor start positions of the 2D display: records the call.
#include "app/display/display_2d_entry.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void initialize_disp2d_cursors() { tpxm_test::log_display_call("initialize_disp2d_cursors"); }

}  // namespace tpxm
