// Double of the collection of the movable controls below the graph: counts its calls.
#include "app/display/graph_windows.h"
#include "tests/app/doubles/status_display_doubles.h"

namespace tpxm_test {

StatusDisplayCalls status_display_calls;

}  // namespace tpxm_test

namespace tpxm {

void init_mshift_lists() { ++tpxm_test::status_display_calls.mshift_lists; }

}  // namespace tpxm
