// Stand-in. The real one initialises a whole graph record from its graph-parameter record;
// this one only marks the main graph open, so that the main window shows it.
#include "app/display/graph_windows.h"

namespace tpxm {

void init_grdata(int record) {
  if (record == kMainGraph) grdata[kMainGraph].open = 1;
}

}  // namespace tpxm
