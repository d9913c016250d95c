// Stand-in. The real one collects the controls below the graph that move with the rates window
// and the font lists of the rate texts; this one does nothing.
#include "app/display/graph_windows.h"

namespace tpxm {

void init_mshift_lists() {}

}  // namespace tpxm
