// Stand-in. The real one is the graph windows' cursor command (item 1001 refreshes the cursors
// of the active graph); this one does nothing.
#include "app/display/graph_windows.h"

namespace tpxm {

void CursorCallback(int, int, void*, int) {}

}  // namespace tpxm
