#include "app/measure/stop_interrupt.h"

namespace tpxm {

// The real one stops or pauses the modules and decides about the photons left in the FIFOs.
void IntrCallback(int, int, void*, int) {}

}  // namespace tpxm
