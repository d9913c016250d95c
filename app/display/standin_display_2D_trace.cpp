// Stand-in. The real one draws the trace in its display style; this one plots its points as a
// thin line in the trace's colour.
#include <vector>

#include "app/display/display_2d_entry.h"
#include "app/measure/measure_state.h"
#include "platform/ui/graph.h"

namespace tpxm {

void display_2D_trace(int, trace_2d* t, int panel, int graph) {
  if (t == nullptr) return;
  const graph_window* w = active_gr;
  const int n = w != nullptr ? w->points : 0;
  std::vector<double> y;
  for (int i = 0; i < n; ++i) {
    if (ulong_2Ddisp != 0 && t->data32 != nullptr) y.push_back(t->data32[i]);
    else if (ulong_2Ddisp == 0 && t->data16 != nullptr) y.push_back(t->data16[i]);
  }
  const double dx = w != nullptr && w->points > 1 ? (w->x_last - w->x_first) / (w->points - 1) : 1.0;
  const int plot = plat::ui::plot_waveform(panel, graph, y, w != nullptr ? w->x_first : 0.0, dx, t->colour);
  t->plot = plot > 0 ? plot : 0;
  t->plot_panel = panel;
  t->plot_ctrl = graph;
  t->plotted = plot > 0 ? 1 : 0;
}

}  // namespace tpxm
