// Stand-in. The real one shows or hides a histogram or moment window's cursor information; this
// one does nothing.
#include "app/datadisplay/histogram_windows.h"

namespace tpxm {

void update_hst_cursor_info(int, int) {}

}  // namespace tpxm
