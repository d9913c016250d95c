// Double of dim_display_ctrls: records the call and dims the main panel's page controls as the
// real one does (32 the page measured: dimmed at 1; 31 the page shown: enabled only at 0 with
// the 3D display on).
#include "app/display/display_controls.h"
#include "app/measure/measure_state.h"
#include "app/shell/panel_handles.h"
#include "platform/ui/ui.h"
#include "tests/app/doubles/display_calls_double.h"
#include "uir/tpx_meas.h"

namespace tpxm {

void dim_display_ctrls(int dim) {
  tpxm_test::log_display_call("dim_display_ctrls", {dim});
  if (meas_panel <= 0) return;
  (void)plat::ui::set_ctrl_attr(meas_panel, MAIN_PAGE, plat::ui::kAttrDimmed, dim != 0 ? 1 : 0);
  (void)plat::ui::set_ctrl_attr(meas_panel, MAIN_DISP_PAGE, plat::ui::kAttrDimmed,
                                dim != 0 || disp3d == 0 ? 1 : 0);
}

}  // namespace tpxm
