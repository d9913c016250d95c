// Double of the load command (see load_command_double.h).
#include "app/datafiles/load_command.h"
#include "app/params/predefined_setups.h"
#include "tests/app/doubles/load_command_double.h"

namespace tpxm_test {
LoadCommandDouble load_command_double;
}  // namespace tpxm_test

namespace tpxm {

void InitLoadCallback(int /*menubar*/, int /*item*/, void* /*data*/, int /*panel*/) {
  auto& d = tpxm_test::load_command_double;
  d.load_calls.push_back({client_fname, cmd_load_file, load_predefined_setup});
  if (cmd_load_file == 2)
    (void)SetCtrlCallback(set_panel, 0, kEventSetLoadEnded, nullptr, d.load_ok ? kSetLoadDone : 0,
                          0);
  else
    clear_set_loaded_marks();
}

}  // namespace tpxm
