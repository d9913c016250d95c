// Stand-in: the real one polls the stepping device and updates its indicators.
#include "app/scanner/step_device.h"

namespace tpxm {

void check_step_status() {}

}  // namespace tpxm
