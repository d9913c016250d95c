// Stand-in. The real one is set by the start-up allocations of the photon analysis to the
// calendar time of the program start; this one stays 0.
#include "app/analysis/photon_state.h"

namespace tpxm {

uint32_t app_time = 0;

}  // namespace tpxm
