// Stand-in. The real one sets a histogram window's X scale from its slide; this one does nothing.
#include "app/datadisplay/histogram_windows.h"

namespace tpxm {

void update_hst_xscale(int) {}

}  // namespace tpxm
