// Stand-in. The real one rebuilds the rows of the fit-statistics panel; this one does nothing.
#include "app/datadisplay/data_display.h"

namespace tpxm {

void create_fstat_controls() {}

}  // namespace tpxm
