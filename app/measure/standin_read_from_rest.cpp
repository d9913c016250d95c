#include "app/measure/stop_interrupt.h"

namespace tpxm {

// Cleared by the stop handling when it counts the photons left; the calculators add to it.
std::atomic<uint32_t> read_from_rest{0};

}  // namespace tpxm
