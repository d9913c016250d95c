// The recording hook in front of the load panel (see load_command_record.h).
#include "tests/app/support/load_command_record.h"

#include "app/datafiles/load_panel.h"
#include "app/params/predefined_setups.h"

namespace tpxm_test {

LoadCommandDouble load_command_double;

namespace {

bool record_load() {
  using namespace tpxm;
  auto& d = load_command_double;
  // Copies the three globals as they are at this moment, so what the caller changes afterwards
  // does not alter the record.
  d.load_calls.push_back({client_fname, cmd_load_file, load_predefined_setup});
  // Only mode 2 looks at `load_ok`: when false, the event still goes out, with 0 in place of the
  // done bit.
  if (cmd_load_file == 2)
    (void)SetCtrlCallback(set_panel, 0, kEventSetLoadEnded, nullptr, d.load_ok ? kSetLoadDone : 0, 0);
  else
    clear_set_loaded_marks();
  return true;
}

}  // namespace

void record_load_commands() {
  // Also puts `load_ok` back to true, so a test that wants a failed load clears it after this
  // call.
  load_command_double = LoadCommandDouble{};
  (void)tpxm::set_load_command_hook(record_load);
}

}  // namespace tpxm_test
