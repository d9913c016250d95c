// Stand-in until the display-parameter panel lands. The real function takes DI_2DDIS from the
// active window's display settings; this one takes it from the program's display set.
#include "app/datadisplay/display_mode.h"

#include "app/measure/measure_state.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"

namespace tpxm {

void test_display_mode() {
  if ((meas_mode <= 1 && evt_module != 0) || (meas_mode == 10 && fifo_mode != 0))
    D2_disp_mode = 0;
  else if (meas_mode >= 6 && meas_mode <= 8)
    D2_disp_mode = 2;
  else
    D2_disp_mode = read_parameter(disp_params, DI_2DDIS).i;
}

}  // namespace tpxm
