// Stand-in. The real one converts the raw files of the finished run of every EVT module; this one
// converts nothing.
#include "app/analysis/evt_conversion.h"

namespace tpxm {

int convert_evt_raw_data() { return 0; }

}  // namespace tpxm
