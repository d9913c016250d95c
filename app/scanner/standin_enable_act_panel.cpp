// Stand-in: the real one switches the input of the step-device panel's action controls.
#include "app/scanner/step_device.h"

namespace tpxm {

void enable_act_panel(int) {}

}  // namespace tpxm
