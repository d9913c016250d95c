// Stand-in. The real one refreshes the 3D-trace parameters after a module switch; this one does nothing.
#include "app/display/trace_display.h"

namespace tpxm {

void update_tpar3(int, int) {  }

}  // namespace tpxm
