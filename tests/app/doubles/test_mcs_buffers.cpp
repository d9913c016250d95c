// Double of the MCS-image buffer check: counts its calls.
#include "tests/app/doubles/test_mcs_buffers.h"

#include "app/analysis/mcsta_histograms.h"

namespace tpxm_test {
int test_mcs_buffers_calls = 0;
}  // namespace tpxm_test

namespace tpxm {
void test_mcs_buffers() { ++tpxm_test::test_mcs_buffers_calls; }
}  // namespace tpxm
