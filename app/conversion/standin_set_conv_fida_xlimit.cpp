// Stand-in of the FIDA X limit until it is built: leaves the window as it is.
#include "app/conversion/photon_decoders.h"

namespace tpxm {

void set_conv_fida_xlimit() {}

}  // namespace tpxm
