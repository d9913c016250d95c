// Stand-in. The real one places the 2D cursors and zoom tables from the graph's axis ranges;
// this one leaves them.
#include "app/display/display_2d_entry.h"

namespace tpxm {

void initialize_disp2d_cursors() {}

}  // namespace tpxm
