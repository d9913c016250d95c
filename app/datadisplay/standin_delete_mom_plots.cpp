// Stand-in. The real one deletes the plots of moment windows; this one does nothing.
#include "app/datadisplay/data_display.h"

namespace tpxm {

void delete_mom_plots(int, int, int) {}

}  // namespace tpxm
