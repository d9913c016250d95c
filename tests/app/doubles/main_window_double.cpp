// The calls the main-window doubles took.
#include "tests/app/doubles/main_window_double.h"

namespace tpxm_test {
MainWindowDouble main_window_double;
}  // namespace tpxm_test
