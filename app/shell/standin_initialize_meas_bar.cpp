// Stand-in for initialize_meas_bar: the real one adapts the main menu bar to the mode, module
// types, programs and screen; this one does nothing.
#include "app/shell/main_window_calls.h"

namespace tpxm {

void initialize_meas_bar(int) {}

}  // namespace tpxm
