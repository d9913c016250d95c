// Stand-in. The real one redraws the 3D display; this one does nothing.
#include "app/datadisplay/data_display.h"

namespace tpxm {

void display_3d_traces() {}

}  // namespace tpxm
