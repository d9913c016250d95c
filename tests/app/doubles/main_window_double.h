// Control of the main-window doubles: the calls they took.
#pragma once

namespace tpxm_test {

struct MainWindowDouble {
  int rsx_scale_calls = 0;           // set_rsx_scale_on_resize
};
extern MainWindowDouble main_window_double;

}  // namespace tpxm_test
