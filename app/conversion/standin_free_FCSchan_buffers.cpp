// Stand-in. The real one frees the FCS photon-time buffers of one analysis record, which only the
// analysis allocates; this one does nothing.
#include "app/conversion/fifo_conversion.h"

namespace tpxm {

void free_FCSchan_buffers(fcs_module_state*) {}

}  // namespace tpxm
