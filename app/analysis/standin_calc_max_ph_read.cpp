// Stand-in. The real one recomputes max_ph_read from the buffer size, the display time and the mode; this one keeps it.
#include "app/analysis/photon_state.h"

namespace tpxm {

void calc_max_ph_read() {  }

}  // namespace tpxm
