// Double of the axis-window update: records the axis.
#include "app/display/window_intervals.h"
#include "tests/app/doubles/setter_doubles.h"

namespace tpxm_test {
SetterDoubles setter_doubles;
}  // namespace tpxm_test

namespace tpxm {
int update_window(int axis) {
  tpxm_test::setter_doubles.update_window_axes.push_back(axis);
  return 0;
}
}  // namespace tpxm
