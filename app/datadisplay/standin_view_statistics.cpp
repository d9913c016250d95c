// Stand-in. The real one recomputes and shows the trace statistics; this one shows nothing.
#include "app/datadisplay/data_display.h"

namespace tpxm {

void view_statistics() {  }

}  // namespace tpxm
