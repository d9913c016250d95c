// Double of the fit-statistics panel load: records the call and, once, creates an empty
// top-level panel as fitstat_panel.
#include "app/datadisplay/data_display.h"
#include "app/shell/panel_handles.h"
#include "platform/ui/ui.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void init_fstat_panel() {
  tpxm_test::log_display_call("init_fstat_panel");
  if (fitstat_panel <= 0) fitstat_panel = plat::ui::new_panel(0, "Fit Statistics", 0, 0, 100, 200);
}

}  // namespace tpxm
