// Double of show_dmes: records the call.
#include "app/display/display_controls.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void show_dmes(graph_window* window, const char*, int show) {
  tpxm_test::log_display_call("show_dmes", {window != nullptr ? static_cast<long>(window - grdata.data()) : -1L, show});
}

}  // namespace tpxm
