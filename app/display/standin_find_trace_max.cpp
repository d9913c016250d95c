// Stand-in for find_trace_max: the real one scans the traces' counts; this one finds none.
#include "app/display/display_controls.h"

namespace tpxm {

uint32_t find_trace_max(trace_2d*, int32_t, int32_t) { return 0; }

}  // namespace tpxm
