// Stand-in. The real one points the active traces at their data again after a memory change; this
// one does nothing.
#include "app/analysis/histogram_display.h"

namespace tpxm {

void update_trace_buffers() {}

}  // namespace tpxm
