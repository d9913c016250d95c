// Stand-in. The real one moves the 2D cursors of the active window into its visible range; this
// one leaves them where they are.
#include "app/display/graph_axes.h"

namespace tpxm {

void fit_cursors_to_view() {}

}  // namespace tpxm
