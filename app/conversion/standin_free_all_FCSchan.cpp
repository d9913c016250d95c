// Stand-in. The real one frees the FCS photon-time buffers of every active module, which only the
// analysis allocates; this one does nothing.
#include "app/conversion/fifo_conversion.h"

namespace tpxm {

void free_all_FCSchan() {}

}  // namespace tpxm
