// The bar controls of the main graph.
#include "app/display/bar_display.h"

namespace tpxm {

std::array<int, 8> bar_ctrls{kBarCtrl}, bar_value_ctrls{kBarValueCtrl};

void bar_display_reset() {
  bar_ctrls = {kBarCtrl};
  bar_value_ctrls = {kBarValueCtrl};
}

}  // namespace tpxm
