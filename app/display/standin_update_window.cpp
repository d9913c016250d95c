// Stand-in. The real one takes the window count of an axis from the system parameters into its
// record; this one leaves the record as it is.
#include "app/display/window_intervals.h"

namespace tpxm {

int update_window(int) { return 0; }

}  // namespace tpxm
