// Double of the drive-state query: busy while scripted so or before the scripted moment of the
// clock, with the scripted limit; neither and -1 without a connection.
#include "app/scanner/microscope_focus.h"
#include "common/utilities.h"
#include "tests/app/doubles/focus_doubles.h"

namespace tpxm {

int axio_test_state(int32_t* busy, int32_t* limit) {
  using tpxm_test::focus_doubles;
  ++focus_doubles.polls;
  tpxm_test::clear_focus_texts();
  if (!focus_doubles.connected) {
    *busy = 0;
    *limit = 0;
    tpxm_test::set_not_connected_text();
    return kAxioNotConnected;
  }
  *busy = (focus_doubles.busy != 0 || qd::QDTimer() < focus_doubles.busy_until) ? 1 : 0;
  *limit = focus_doubles.limit;
  return 0;
}

}  // namespace tpxm
