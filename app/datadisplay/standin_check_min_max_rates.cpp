// Stand-in until the rate and sync display lands. The real one starts the minimum and maximum
// records of the rates in every active module's description; this one does nothing.
#include "app/datadisplay/rate_display.h"

namespace tpxm {

void check_min_max_rates() {}

}  // namespace tpxm
