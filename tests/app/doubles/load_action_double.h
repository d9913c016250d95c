// Control of the load-action double: what the Load button was pressed with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tpxm_test {

struct LoadActionCall {
  int panel;
  std::string file;          // the chosen file of the chosen kind
  int load_setup_file;
  int load_mode;
  int was_cmd_load_file;
  int32_t load_total;
  std::vector<uint32_t> mem_block;
};

struct LoadActionDouble {
  // With end_load the double ends the load as the action does (end_panel_load), the file
  // counted as loaded when `loaded`.
  bool end_load = true;
  bool loaded = true;
  std::vector<LoadActionCall> calls;
};
extern LoadActionDouble load_action_double;

}  // namespace tpxm_test
