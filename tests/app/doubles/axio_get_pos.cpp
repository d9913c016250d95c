// Double of the focus position read: the scripted drive's position, or the remembered one and
// -1 without a connection; a scripted failure leaves the position untouched.
#include "app/scanner/microscope_focus.h"
#include "tests/app/doubles/focus_doubles.h"

namespace tpxm {

int axio_get_pos(double* position) {
  using tpxm_test::focus_doubles;
  tpxm_test::clear_focus_texts();
  if (!focus_doubles.connected) {
    *position = focus_doubles.position;
    tpxm_test::set_not_connected_text();
    return kAxioNotConnected;
  }
  if (focus_doubles.read_result < 0) {
    tpxm_test::set_focus_failure_texts();
    return focus_doubles.read_result;
  }
  *position = focus_doubles.position;
  return 0;
}

}  // namespace tpxm
