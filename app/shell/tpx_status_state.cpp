// The refresh markers of the status line.
#include "app/shell/tpx_status.h"

namespace tpxm {

int32_t r_count = 0;
int32_t c_count = 0;

}  // namespace tpxm
