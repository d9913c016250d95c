// Double of the drawing of one 2D trace: records the trace's index and plots its points (16- or
// 32-bit by ulong_2Ddisp) at X 0, 1, 2, ... so that cursors can attach to them.
#include <vector>

#include "app/display/display_2d_entry.h"
#include "app/measure/measure_state.h"
#include "platform/ui/graph.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void display_2D_trace(int index, trace_2d* t, int panel, int graph) {
  tpxm_test::log_display_call("display_2D_trace", {index});
  if (t == nullptr) return;
  const int n = active_gr != nullptr ? active_gr->points : 0;
  std::vector<double> y;
  for (int i = 0; i < n; ++i) {
    if (ulong_2Ddisp != 0 && t->data32 != nullptr) y.push_back(t->data32[i]);
    else if (ulong_2Ddisp == 0 && t->data16 != nullptr) y.push_back(t->data16[i]);
  }
  const int plot = plat::ui::plot_waveform(panel, graph, y, 0.0, 1.0, t->colour);
  t->plot = plot > 0 ? plot : 0;
}

}  // namespace tpxm
