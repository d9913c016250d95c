// Whether the main graph shows bars instead of curves.
#include "app/display/bar_display.h"

namespace tpxm {

int32_t disp_mode = 0;

}  // namespace tpxm
