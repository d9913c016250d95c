// Stand-in. The real one recomputes the intensity colour map of a graph window; this one does
// nothing.
#include "app/datadisplay/data_display.h"

namespace tpxm {

void init_intense_color_variables(graph_window*) {}

}  // namespace tpxm
