// The redisplay request of the display-parameter panel's handlers.
#include "app/datadisplay/dpar_controls.h"

namespace tpxm {

int dpar_redisplay = 0;

void dpar_state_reset() { dpar_redisplay = 0; }

}  // namespace tpxm
