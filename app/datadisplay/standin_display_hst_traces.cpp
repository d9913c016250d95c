// Stand-in. The real one draws the traces of a histogram window; this one draws nothing.
#include "app/datadisplay/data_display.h"

namespace tpxm {

void display_hst_traces(int) {}

}  // namespace tpxm
