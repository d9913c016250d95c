// Stand-in. The real one draws the traces of a moment window; this one draws nothing.
#include "app/datadisplay/data_display.h"

namespace tpxm {

void display_mom_traces(int) {}

}  // namespace tpxm
