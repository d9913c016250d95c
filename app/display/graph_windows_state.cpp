// The graph-window records.
#include "app/display/graph_windows.h"

namespace tpxm {

std::array<graph_window, kNoOfGraphWindows> grdata{};
graph_window* active_gr = &grdata[kMainGraph];

void graph_windows_reset() {
  grdata.fill(graph_window{});
  active_gr = &grdata[kMainGraph];
}

}  // namespace tpxm
