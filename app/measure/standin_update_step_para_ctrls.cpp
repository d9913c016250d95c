// Stand-in until the main-panel controls land. The real one shows the stepped parameter's
// value in the main panel's CFD controls; this one shows nothing.
#include "app/measure/main_panel_controls.h"

namespace tpxm {

void update_step_para_ctrls(float) {}

}  // namespace tpxm
