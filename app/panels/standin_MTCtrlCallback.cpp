// Stand-in. The real one applies a macro-time clock choice; this one does nothing.
#include "app/panels/mt_clock_controls.h"

namespace tpxm {

int MTCtrlCallback(int, int, int, void*, int, int) { return 0; }

}  // namespace tpxm
