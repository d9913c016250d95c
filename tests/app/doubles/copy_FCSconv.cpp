// Double of the copy of the FCS conversion settings: records the call.
#include "app/datadisplay/data_display.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void copy_FCSconv() {
  tpxm_test::log_display_call("copy_FCSconv");
}

}  // namespace tpxm
