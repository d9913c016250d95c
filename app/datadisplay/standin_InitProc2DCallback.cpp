// Stand-in. The real one opens the 2D data-operation panel; this one opens nothing.
#include "app/datadisplay/data_panels.h"

namespace tpxm {

void InitProc2DCallback(int, int, void*, int) {}

}  // namespace tpxm
