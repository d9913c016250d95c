// Stand-in. The real one clamps the windows of an axis to its length; this one leaves them as they are.
#include "app/display/window_intervals.h"

namespace tpxm {

void update_intervals(int) {}

}  // namespace tpxm
