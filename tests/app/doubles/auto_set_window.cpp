// Double of the even division of an axis into its windows: records the axis.
#include "app/display/window_intervals.h"
#include "tests/app/doubles/setter_doubles.h"

namespace tpxm {
int auto_set_window(int axis) {
  tpxm_test::setter_doubles.auto_set_window_axes.push_back(axis);
  return 0;
}
}  // namespace tpxm
