// Double of the moments parameters' check: counts its calls.
#include "app/datadisplay/mom_buffers.h"
#include "tests/app/doubles/setup_load_doubles.h"

namespace tpxm {
void verifyMOMpar() { ++tpxm_test::setup_load_doubles.verify_mom_calls; }
}  // namespace tpxm
