// Stand-in. The real one marks 2D traces to be read again; this one does nothing.
#include "app/display/trace_display.h"

namespace tpxm {

void invalidate_traces(int, int) {}

}  // namespace tpxm
