// Double of the focus move: records the position; the drive answers through test_axio_state.
#include "app/scanner/microscope_focus.h"
#include "tests/app/doubles/focus_doubles.h"

namespace tpxm_test {
FocusDoubles focus_doubles;
}  // namespace tpxm_test

namespace tpxm {

int axio_set_pos(double position) {
  tpxm_test::focus_doubles.moves.push_back(position);
  return 0;
}

}  // namespace tpxm
