// Double of the fit of the main panel's rate texts: counts its calls.
#include "app/datadisplay/rate_display.h"
#include "tests/app/doubles/status_display_doubles.h"

namespace tpxm {

void fit_rate_texts() { ++tpxm_test::status_display_calls.fit_rate_texts; }

}  // namespace tpxm
