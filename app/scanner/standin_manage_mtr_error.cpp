// Stand-in. The real one shows a step-motor library error in a warning popup; this one shows
// nothing and the use is not forced.
#include "app/scanner/step_device.h"

namespace tpxm {

int manage_mtr_error(int16_t) { return 0; }

}  // namespace tpxm
