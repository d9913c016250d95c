// Stand-in. The real one handles the histogram windows' controls; this one does nothing.
#include "app/datadisplay/histogram_windows.h"

namespace tpxm {

int FCSCtrlCallback(int, int, int, void*, int, int) { return 0; }

}  // namespace tpxm
