// Double of the photon-portion size: records the call.
#include "app/analysis/photon_state.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void calc_max_ph_read() {
  tpxm_test::log_display_call("calc_max_ph_read");
}

}  // namespace tpxm
