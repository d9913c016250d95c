// Stand-in. The real one computes and shows the step device's target new_wl; this one leaves new_wl
// as it is.
#include "app/scanner/step_device.h"

namespace tpxm {

void set_new_wl() {}

}  // namespace tpxm
