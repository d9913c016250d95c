// Stand-in until the display-parameter panel lands. The real function takes DI_2DDIS from the
// active window's display settings; this one takes it from the program's display set.
#include "app/datadisplay/display_mode.h"

#include "app/measure/meas_codes.h"
#include "app/measure/measure_state.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"

namespace tpxm {

void test_display_mode() {
  if ((meas_mode <= kModeOsci && evt_module != 0) ||
      (meas_mode == kModeScanSyncOut && fifo_mode != 0))
    D2_disp_mode = 0;
  else if (meas_mode >= kModeFit && meas_mode <= kModeFiex)
    D2_disp_mode = 2;
  else
    D2_disp_mode = read_parameter(disp_params, DI_2DDIS).i;
}

}  // namespace tpxm
