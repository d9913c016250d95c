// Double of the load action (see load_action_double.h).
#include "app/datafiles/load_action.h"

#include "app/datafiles/load_panel.h"
#include "app/params/predefined_setups.h"
#include "app/shell/startup.h"
#include "tests/app/doubles/load_action_double.h"

namespace tpxm_test {
LoadActionDouble load_action_double;
}  // namespace tpxm_test

namespace tpxm {

void load_action(int panel) {
  auto& d = tpxm_test::load_action_double;
  d.calls.push_back({panel, load_setup_file != 0 ? setup_file_name : data_file_name, load_setup_file,
                     load_mode, was_cmd_load_file, load_total, mem_block});
  if (!d.end_load) return;
  // The end of the action as it reports back: a predefined-setups load marks a loaded file, any
  // other load clears the setups' marks.
  if (d.loaded && (was_cmd_load_file & 0xFF) == 2) was_cmd_load_file |= kSetLoadDone;
  else if (d.loaded) clear_set_loaded_marks();
  end_panel_load();
  was_cmd_load_file = 0;
}

}  // namespace tpxm
