// Stand-in. The real one stores the 3D cursor positions into the active window record; this one
// does nothing.
#include "app/datadisplay/data_display.h"

namespace tpxm {

void store_3dcursors_state() {}

}  // namespace tpxm
