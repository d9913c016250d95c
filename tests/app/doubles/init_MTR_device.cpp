// Double of the step-motor device initialisation: records the call, 1 for a configuration file
// and 0 for none, with can_init_mtr as it was.
#include "app/scanner/step_device.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void init_MTR_device(const char* config_file) {
  tpxm_test::log_display_call("init_MTR_device", {config_file != nullptr ? 1L : 0L, long{can_init_mtr}});
}

}  // namespace tpxm
