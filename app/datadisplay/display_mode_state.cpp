// The 2D display window's state as the axis set-up reads it.
#include "app/datadisplay/display_mode.h"

namespace tpxm {

int32_t section = 0;
int32_t dis2d_active = 0;

void display_mode_reset() {
  section = 0;
  dis2d_active = 0;
}

}  // namespace tpxm
