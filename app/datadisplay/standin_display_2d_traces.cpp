// Stand-in. The real one redraws the 2D display; this one does nothing.
#include "app/datadisplay/data_display.h"

namespace tpxm {

void display_2d_traces() {}

}  // namespace tpxm
