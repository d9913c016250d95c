// Stand-in. The real one limits the histogram windows' parameters to the current mode; this one
// leaves them as loaded.
#include "app/datadisplay/histogram_parameters.h"

namespace tpxm {

void verifyHSTpar() {}

}  // namespace tpxm
