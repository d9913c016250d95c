// Test support for the sources of command loads (predefined setups, main window, link server,
// analysis hand-over): a hook in front of the load panel that records what the load command was
// asked and ends it as a load would, so their tests need no panel and no file.
#pragma once

#include <string>
#include <vector>

namespace tpxm_test {

struct LoadCall {
  std::string client_fname;
  int cmd_load_file;
  int load_predefined_setup;
};

struct LoadCommandDouble {
  // With mode 2 the recorded load ends by sending the load-ended event to the SET panel, with
  // the done bit when `load_ok`; otherwise it stands for a file loaded by other means.
  bool load_ok = true;
  std::vector<LoadCall> load_calls;
};
extern LoadCommandDouble load_command_double;

// Puts the recording hook in front of InitLoadCallback and empties the record.
void record_load_commands();

}  // namespace tpxm_test
