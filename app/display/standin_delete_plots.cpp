// Stand-in. The real one deletes the plots of a graph window; this one does nothing.
#include "app/display/trace_display.h"

namespace tpxm {

void delete_plots(graph_window*, int, int) {}

}  // namespace tpxm
