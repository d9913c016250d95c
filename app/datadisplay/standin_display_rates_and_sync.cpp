// Stand-in. The real one reads and shows the rates of the modules and the sync indicators; this one
// does nothing.
#include "app/datadisplay/rate_display.h"

namespace tpxm {

void display_rates_and_sync() {}

}  // namespace tpxm
