// Stand-in: the real one keeps the minimum and maximum of the rates read during a run.
#include "app/datadisplay/data_display.h"

namespace tpxm {

void check_min_max_rates() {}

}  // namespace tpxm
