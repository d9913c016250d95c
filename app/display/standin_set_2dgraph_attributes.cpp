// Stand-in for set_2dgraph_attributes: the real one sets the 2D axes and plot attributes of
// calc_gr; this one does nothing.
#include "app/display/display_controls.h"

namespace tpxm {

void set_2dgraph_attributes(int) {}

}  // namespace tpxm
