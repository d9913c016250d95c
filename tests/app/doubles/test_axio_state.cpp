// Double of the focus drive poll: counts the polls and answers the busy state the test set.
#include "app/panels/parameter_panels.h"
#include "tests/app/doubles/focus_doubles.h"

namespace tpxm {

int test_axio_state() {
  ++tpxm_test::focus_doubles.polls;
  return tpxm_test::focus_doubles.busy;
}

}  // namespace tpxm
