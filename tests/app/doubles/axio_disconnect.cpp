// Double of the disconnection: counts it and ends the connection.
#include "app/scanner/microscope_focus.h"
#include "tests/app/doubles/focus_doubles.h"

namespace tpxm {

void axio_disconnect() {
  ++tpxm_test::focus_doubles.disconnects;
  tpxm_test::focus_doubles.connected = false;
}

}  // namespace tpxm
