// Double of the connection to the microscope: the scripted result; a failure leaves the
// scripted texts and no connection.
#include "app/scanner/microscope_focus.h"
#include "tests/app/doubles/focus_doubles.h"

namespace tpxm {

int axio_connect() {
  using tpxm_test::focus_doubles;
  ++focus_doubles.connects;
  tpxm_test::clear_focus_texts();
  focus_doubles.connected = focus_doubles.connect_result >= 2;
  if (!focus_doubles.connected) tpxm_test::set_focus_failure_texts();
  return focus_doubles.connect_result;
}

}  // namespace tpxm
