// Double of the adjust panel refill: records the mode and whether it got the active module's
// EEPROM record.
#include "app/panels/parameter_panels.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void init_adjust_panel(int mode, TPX_EEP_Data* eep_data) {
  tpxm_test::log_display_call("init_adjust_panel", {mode, eep_data == &eep ? 1L : 0L});
}

}  // namespace tpxm
