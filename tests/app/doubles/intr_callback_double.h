// Double of the stop command: counts the calls and keeps the arguments of the last.
#pragma once

namespace tpxm_test {

struct IntrCallbackDouble {
  int calls = 0;
  int menu_bar = -1;
  int menu_item = -1;
  int fifo_stop_action_seen = -1;  // fifo_stop_action at the last call
};
extern IntrCallbackDouble intr_callback_double;

}  // namespace tpxm_test
