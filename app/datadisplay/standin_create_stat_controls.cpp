// Stand-in. The real one rebuilds the rows of the trace-statistics panel; this one does nothing.
#include "app/datadisplay/data_display.h"

namespace tpxm {

void create_stat_controls() {}

}  // namespace tpxm
