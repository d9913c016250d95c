// Double of the histogram parameters' check: counts its calls.
#include "app/datadisplay/histogram_parameters.h"
#include "tests/app/doubles/setup_load_doubles.h"

namespace tpxm {
void verifyHSTpar() { ++tpxm_test::setup_load_doubles.verify_hst_calls; }
}  // namespace tpxm
