// Double of the magnitude-dependent number display: records the call (value in micro units)
// and shows the value with the format and precision its magnitude gives.
#include <cmath>

#include "app/display/graph_axes.h"
#include "platform/ui/ui.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void SetCtrlValPrec(int panel, int control, float value) {
  namespace ui = plat::ui;
  tpxm_test::log_display_call("SetCtrlValPrec",
                              {control, std::lround(static_cast<double>(value) * 1e6)});
  const float a = std::fabs(value);
  if (a >= 10000.0f || (a > 0.0f && a < 0.0001f)) {
    (void)ui::set_ctrl_attr(panel, control, ui::kAttrFormat, ui::kFormatScientific);
    (void)ui::set_ctrl_attr(panel, control, ui::kAttrPrecision, 3);
  } else {
    int prec = 5;
    if (a == 0.0f) prec = 1;
    else if (a >= 1000.0f) prec = 0;
    else if (a >= 100.0f) prec = 1;
    else if (a >= 10.0f) prec = 2;
    else if (a >= 0.1f) prec = 3;
    else if (a >= 0.01f) prec = 4;
    (void)ui::set_ctrl_attr(panel, control, ui::kAttrFormat, ui::kFormatFloating);
    (void)ui::set_ctrl_attr(panel, control, ui::kAttrPrecision, prec);
  }
  (void)ui::set_ctrl_val(panel, control, static_cast<double>(value));
}

}  // namespace tpxm
