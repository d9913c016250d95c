// Stand-in. The real one marks the FCS fit curves for recalculation; this one does nothing.
#include "app/display/fit_mcs_traces.h"

namespace tpxm {

void invalidate_fit_traces() {}

}  // namespace tpxm
