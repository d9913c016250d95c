// Stand-in of the display scale limit until it is built: the value itself, 0 below.
#include "app/conversion/photon_decoders.h"

namespace tpxm {

double find_scale_limit(double x) { return x > 0.0 ? x : 0.0; }

}  // namespace tpxm
