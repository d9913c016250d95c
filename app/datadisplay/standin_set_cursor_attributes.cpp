// Stand-in for set_cursor_attributes: the real one sets the cursors' attributes of the graph on a
// panel; this one does nothing.
#include "app/datadisplay/window_display.h"

namespace tpxm {

void set_cursor_attributes(int) {}

}  // namespace tpxm
