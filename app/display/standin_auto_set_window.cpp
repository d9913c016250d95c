// Stand-in. The real one divides an axis evenly into its windows; this one leaves the windows as
// they are.
#include "app/display/window_intervals.h"

namespace tpxm {

int auto_set_window(int) { return 0; }

}  // namespace tpxm
