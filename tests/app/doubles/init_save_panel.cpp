// Double of the save panel refill: records the call.
#include "app/datafiles/data_file_state.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void init_save_panel() {
  tpxm_test::log_display_call("init_save_panel");
}

}  // namespace tpxm
