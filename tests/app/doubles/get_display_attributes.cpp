// Double of the zoom-level attributes: records the level filled and the window (its grdata
// index).
#include "app/display/display_attributes.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void get_display_attributes(display_attributes* record, graph_window* window) {
  tpxm_test::log_display_call(
      "get_display_attributes",
      {record != nullptr ? static_cast<long>(record - disp_attr.data()) : -1L,
       window != nullptr ? static_cast<long>(window - grdata.data()) : -1L});
}

}  // namespace tpxm
