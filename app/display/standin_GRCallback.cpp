// Stand-in. The real one is the graph windows' panel callback (event 1000 re-applies a window's
// sizing); this one does nothing.
#include "app/display/graph_windows.h"

namespace tpxm {

int GRCallback(int, int, int, void*, int, int) { return 0; }

}  // namespace tpxm
