// Double of the stop command: records its calls.
#include "app/measure/fifo_run_state.h"
#include "app/measure/stop_interrupt.h"
#include "tests/app/doubles/intr_callback_double.h"

namespace tpxm_test {
IntrCallbackDouble intr_callback_double;
}  // namespace tpxm_test

namespace tpxm {

void IntrCallback(int menu_bar, int menu_item, void*, int) {
  auto& d = tpxm_test::intr_callback_double;
  ++d.calls;
  d.menu_bar = menu_bar;
  d.menu_item = menu_item;
  d.fifo_stop_action_seen = fifo_stop_action;
}

}  // namespace tpxm
