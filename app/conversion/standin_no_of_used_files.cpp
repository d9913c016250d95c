// Stand-in. The FIFO conversion panel owns this part of its choice of files; until it is
// built the global lives here.
#include "app/conversion/photon_file_streams.h"

namespace tpxm {

int32_t no_of_used_files = 0;

}  // namespace tpxm
