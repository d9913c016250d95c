// Stand-in. The EVT time scan reads the file's header and raw or converted records; until it is
// built every EVT scan fails.
#include "app/conversion/time_scan.h"

namespace tpxm {

int find_max_time_evt(const char*, double*) { return -1; }

}  // namespace tpxm
