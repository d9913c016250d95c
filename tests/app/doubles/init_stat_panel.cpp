// Double of the trace-statistics panel load: records the call and, once, creates an empty
// child panel of `parent` as stat_panel.
#include "app/datadisplay/data_display.h"
#include "app/shell/panel_handles.h"
#include "platform/ui/ui.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void init_stat_panel(int parent) {
  tpxm_test::log_display_call("init_stat_panel", {parent});
  if (stat_panel <= 0) stat_panel = plat::ui::new_panel(parent, "Trace Statistics", 0, 0, 100, 200);
}

}  // namespace tpxm
