// Double of the print clean-up of a closing panel: records the panels.
#include "app/shell/panel_conventions.h"
#include "tests/app/doubles/panel_conventions_double.h"

namespace tpxm {

void print_cleanup(int panel) {
  tpxm_test::panel_conventions_double.print_cleanups.push_back(panel);
}

}  // namespace tpxm
