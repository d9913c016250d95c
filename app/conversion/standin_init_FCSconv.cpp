// Stand-in of the conversion record's set-up until it is built: prepares nothing.
#include "app/conversion/photon_decoders.h"

namespace tpxm {

int init_FCSconv(int) { return 0; }

}  // namespace tpxm
