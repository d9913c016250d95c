// Stand-in. The real one draws the intensity image of a window's 3D trace; this one draws
// nothing.
#include "app/display/intensity_plots.h"

namespace tpxm {

void display_intensity_plot(graph_window*, int, int) {}

}  // namespace tpxm
