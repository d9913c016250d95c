// Double of the rate display: counts its calls.
#include "app/datadisplay/rate_display.h"
#include "tests/app/doubles/status_display_doubles.h"

namespace tpxm_test {

StatusDisplayCalls status_display_calls;

}  // namespace tpxm_test

namespace tpxm {

void display_rates_and_sync() { ++tpxm_test::status_display_calls.rates; }

}  // namespace tpxm
