// Stand-in. The real one composes and sets the title of graph windows; this one does nothing.
#include "app/display/graph_windows.h"

namespace tpxm {

void set_graph_title(graph_window*) {}

}  // namespace tpxm
