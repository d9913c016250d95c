// The graph-window records.
#include "app/display/graph_windows.h"

namespace tpxm {

std::array<graph_window, kNoOfGraphWindows> grdata{};
graph_window* active_gr = &grdata[kMainGraph];
graph_window* active_wnd = &grdata[kMainGraph];
graph_window* calc_gr = &grdata[kMainGraph];
double scale_x_min = 0.0, scale_x_max = 0.0;
std::array<graph_par, kNoOfGraphPars> GRpar{};
std::vector<int> txt_ctrl_list, lbl_ctrl_list, txt1_ctrl_list, lbl1_ctrl_list;

int window_display_style(const graph_window& w) { return w.style3d != nullptr ? w.style3d->style & 3 : 0; }

void graph_windows_reset() {
  grdata.fill(graph_window{});
  GRpar.fill(graph_par{});
  // The main graph's 3D trace, which the 2D and 3D display panels share, and those of W2 to W8.
  for (int r : {kMainGraph, 1, 2}) grdata[static_cast<size_t>(r)].trace3d = &trace3d_records[0];
  for (int i = 1; i < kNoOfGraphPars; ++i)
    grdata[static_cast<size_t>(graph_window_record(i))].trace3d = &trace3d_records[static_cast<size_t>(i)];
  active_gr = &grdata[kMainGraph];
  active_wnd = &grdata[kMainGraph];
  calc_gr = &grdata[kMainGraph];
  scale_x_min = scale_x_max = 0.0;
  txt_ctrl_list.clear();
  lbl_ctrl_list.clear();
  txt1_ctrl_list.clear();
  lbl1_ctrl_list.clear();
}

}  // namespace tpxm
