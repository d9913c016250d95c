// The state of the histogram windows' redraw.
#include "app/datadisplay/histogram_windows.h"

namespace tpxm {

int32_t enable_disp_warnings = 0;

void histogram_windows_reset() { enable_disp_warnings = 0; }

}  // namespace tpxm
