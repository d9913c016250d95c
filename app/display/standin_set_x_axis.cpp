// Stand-in. The real one sets the time axis of a graph control from the window geometry; this one leaves the axis as it is.
#include "app/display/graph_axes.h"

namespace tpxm {

void set_x_axis(int, int) {  }

}  // namespace tpxm
