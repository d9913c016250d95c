// The refresh marker of the status line's repeat time.
#include "app/shell/tpx_status.h"

namespace tpxm {

int32_t r_count = 0;

void tpx_status_reset() { r_count = 0; }

}  // namespace tpxm
