// Program globals of the measurement layout.
#include "app/measure/meas_layout.h"

namespace tpxm {

int no_of_steps = 1;

void meas_layout_reset() { no_of_steps = 1; }

}  // namespace tpxm
