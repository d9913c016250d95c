// Stand-in: the real one shows a photon count in the system-parameter panel's control, in
// scientific format from 10,000,000 on.
#include "app/panels/evt_inputs.h"

namespace tpxm {

void SetPhotVal(uint32_t, int) {}

}  // namespace tpxm
