// Double of the floating style of the program's panels: records the styles asked for.
#include "app/shell/panel_conventions.h"
#include "tests/app/doubles/panel_conventions_double.h"

namespace tpxm_test {
PanelConventionsDouble panel_conventions_double;
}  // namespace tpxm_test

namespace tpxm {

void set_wind_float_style(int style) {
  tpxm_test::panel_conventions_double.float_styles.push_back(style);
}

}  // namespace tpxm
