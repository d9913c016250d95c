// Stand-in. The real one chooses the control's format and precision by the value's magnitude;
// this one shows the value with the control's own format.
#include "app/display/graph_axes.h"
#include "platform/ui/ui.h"

namespace tpxm {

void SetCtrlValPrec(int panel, int control, float value) {
  (void)plat::ui::set_ctrl_val(panel, control, static_cast<double>(value));
}

}  // namespace tpxm
