// Stand-in. The real ones read and place the image display's cursors; this one reports no
// usable cursors and places nothing.
#include "app/scanner/scan_panel.h"

namespace tpxm {

bool image_cursor_area(CursorArea* /*out*/) { return false; }
void place_image_cursors(int /*x1*/, int /*y1*/, int /*x2*/, int /*y2*/) {}

}  // namespace tpxm
