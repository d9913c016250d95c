// The record of the panel-convention doubles.
#include "tests/app/doubles/panel_conventions_double.h"

namespace tpxm_test {
PanelConventionsDouble panel_conventions_double;
}  // namespace tpxm_test
