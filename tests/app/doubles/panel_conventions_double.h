// Control of the panel-convention doubles: the calls they took.
#pragma once

#include <vector>

namespace tpxm_test {

struct PanelConventionsDouble {
  std::vector<int> print_cleanups;  // print_cleanup panels
};
extern PanelConventionsDouble panel_conventions_double;

}  // namespace tpxm_test
