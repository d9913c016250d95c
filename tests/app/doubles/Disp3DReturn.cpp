// Double of the return to the 3D display window: records the call.
#include "app/datadisplay/data_panels.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void Disp3DReturn() { tpxm_test::log_display_call("Disp3DReturn"); }

}  // namespace tpxm
