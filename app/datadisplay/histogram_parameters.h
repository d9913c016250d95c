// Histogram parameter checks and defaults of the histogram windows.
#pragma once

#include <cstdint>

namespace tpxm {

// The number of routing channels of the FIFO data of a module type (0 when the type has no
// routing); program start keeps it in max_fifo_rchan.
int32_t find_max_rchan(int module_type);

// Checks and limits the histogram windows' parameters after a setup load.
void verifyHSTpar();

}  // namespace tpxm
