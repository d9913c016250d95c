// Double of the slide-show step: records the state; state 0 ends the show as the real one does.
#include "app/datafiles/file_view_state.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void set_fileview_status(int state) {
  tpxm_test::log_display_call("set_fileview_status", {state});
  fileview_status = state;
  if (state == 0) fileview_in_progress = 0;
}

}  // namespace tpxm
