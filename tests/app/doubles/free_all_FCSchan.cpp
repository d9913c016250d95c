// Double of the release of every module's FCS photon-time buffers: records the call.
#include "app/conversion/fifo_conversion.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void free_all_FCSchan() {
  tpxm_test::log_display_call("free_all_FCSchan");
}

}  // namespace tpxm
