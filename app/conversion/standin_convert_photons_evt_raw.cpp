// Stand-in of a photon decoder until it is built: converts nothing.
#include "app/conversion/photon_decoders.h"

namespace tpxm {

int convert_photons_evt_raw() { return -1; }

}  // namespace tpxm
