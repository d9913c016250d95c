// Stand-in: the real table is set up with the main panel; these are the LEDs' panel-file ids.
#include "app/shell/status_line.h"

namespace tpxm {

std::array<int, 4> mled_ctrl = {85, 86, 87, 88};

}  // namespace tpxm
