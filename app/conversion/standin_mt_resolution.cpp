// Stand-in. The conversion reads the photon file's macro-time resolution; until then 50 ns.
#include "app/conversion/conversion_panel.h"

namespace tpxm {

double mt_resolution = 50e-9;

}  // namespace tpxm
