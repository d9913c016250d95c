// Double of the Exit command: counts its calls and keeps the panel it came from.
#include "app/shell/main_window_calls.h"
#include "tests/app/doubles/main_window_double.h"

namespace tpxm_test {
MainWindowDouble main_window_double;
}  // namespace tpxm_test

namespace tpxm {

void ExitCallback(int /*menubar*/, int /*item*/, void* /*data*/, int panel) {
  ++tpxm_test::main_window_double.exit_calls;
  tpxm_test::main_window_double.exit_panel = panel;
}

}  // namespace tpxm
