// Start values of the seven FCS model parameters.
#pragma once

namespace tpxm {

// Writes the seven start values into `par`: triplet fraction T 60 %, molecules N 1, triplet
// time 0.3, fraction F1 of the first component 100 %, diffusion times 60 and 200, structure
// parameter 2.5 (times in the unit of the correlation-time axis). Nothing else is touched; a
// null pointer is ignored.
void defaultFITpar(double* par);

}  // namespace tpxm
