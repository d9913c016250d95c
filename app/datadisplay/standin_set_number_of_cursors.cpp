// Stand-in for set_number_of_cursors: the real one sets the number of cursors of the graph on a
// panel; this one does nothing.
#include "app/datadisplay/window_display.h"

namespace tpxm {

void set_number_of_cursors(int) {}

}  // namespace tpxm
