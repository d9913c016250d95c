// Stand-in. The real one stores a received data part into the module data buffer; this one drops
// it.
#include "app/display/received_data.h"

namespace tpxm {

void copy_to_tpx_buffer(int, uint32_t, const void*) {}

}  // namespace tpxm
