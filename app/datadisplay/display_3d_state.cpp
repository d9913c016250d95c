// The 3D display window's cursor position that sections of the 3D data go through.
#include "app/datadisplay/data_panels.h"

namespace tpxm {

cursor3d_state cur3d_state{};

void cursor3d_state_reset() { cur3d_state = cursor3d_state{}; }

}  // namespace tpxm
