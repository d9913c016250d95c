// Stand-in. The real one marks the 3D traces of a graph window to be read again; this one does
// nothing.
#include "app/display/trace_display.h"

namespace tpxm {

void invalidate_3dtraces(int, int) {}

}  // namespace tpxm
