// Whether the statistics windows are shown.
#include "app/datadisplay/data_display.h"

namespace tpxm {

int display_statistics = 0, display_fit_stat = 0;

void statistics_state_reset() { display_statistics = display_fit_stat = 0; }

}  // namespace tpxm
