// Double of the file-view panel's control callback: records the call (control, event, e1).
#include "app/datafiles/file_view_panel.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

int FviewCtrlCallback(int, int control, int event, void*, int e1, int) {
  tpxm_test::log_display_call("FviewCtrlCallback", {long{control}, long{event}, long{e1}});
  return 0;
}

}  // namespace tpxm
