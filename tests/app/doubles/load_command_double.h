// Control of the load-command double: what the load command was asked and answers.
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
  // InitLoadCallback: with mode 2 it ends by sending the load-ended event to the SET panel,
  // with the done bit when `load_ok`; otherwise it stands for a file loaded by other means.
  bool load_ok = true;
  std::vector<LoadCall> load_calls;
};
extern LoadCommandDouble load_command_double;

}  // namespace tpxm_test
