// Double of the moment window's vertical slider update: records the kind.
#include "app/datadisplay/data_display.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void update_MOM_Vslide(int kind) {
  tpxm_test::log_display_call("update_MOM_Vslide", {kind});
}

}  // namespace tpxm
