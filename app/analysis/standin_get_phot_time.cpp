// Stand-in. The real one gives the time in seconds of a photon stamp; this one has no time base.
#include "app/analysis/photon_state.h"

namespace tpxm {

double get_phot_time(phot_stamp, int, const fcs_module_state*) { return 0.0; }

}  // namespace tpxm
