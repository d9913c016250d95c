// Double of the routing-channel count of a module type: the answer the test sets.
#include "tests/app/doubles/find_max_rchan.h"

#include "app/datadisplay/histogram_parameters.h"

namespace tpxm_test {
int32_t find_max_rchan_result = 16;
}  // namespace tpxm_test

namespace tpxm {
int32_t find_max_rchan(int /*module_type*/) { return tpxm_test::find_max_rchan_result; }
}  // namespace tpxm
