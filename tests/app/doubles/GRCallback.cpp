// Double of the graph windows' panel callback: records each call.
#include "app/display/graph_windows.h"
#include "tests/app/doubles/graph_callback_double.h"

namespace tpxm_test {

std::vector<GraphCallbackCall> graph_callback_calls;

}  // namespace tpxm_test

namespace tpxm {

int GRCallback(int panel, int, int event, void* data, int, int) {
  tpxm_test::graph_callback_calls.push_back(
      {panel, event, static_cast<int>(reinterpret_cast<intptr_t>(data))});
  return 0;
}

}  // namespace tpxm
