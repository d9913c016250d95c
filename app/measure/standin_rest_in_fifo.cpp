#include "app/measure/stop_interrupt.h"

namespace tpxm {

// Set by the stop handling to the photons left in the FIFOs when they are to be analysed.
std::atomic<uint32_t> rest_in_fifo{0};

}  // namespace tpxm
