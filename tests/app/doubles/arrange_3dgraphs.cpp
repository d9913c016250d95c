// Double of the arrangement of the graph windows: records its arguments.
#include "app/display/trace_display.h"
#include "tests/app/doubles/setup_load_doubles.h"

namespace tpxm_test {
SetupLoadDoubles setup_load_doubles;
}  // namespace tpxm_test

namespace tpxm {
void arrange_3dgraphs(int mode, int store) {
  tpxm_test::setup_load_doubles.arrange_calls.emplace_back(mode, store);
}
}  // namespace tpxm
