// Stand-in. The real one shows the fit statistics; this one shows nothing.
#include "app/datadisplay/data_display.h"

namespace tpxm {

void view_fit_stat() {  }

}  // namespace tpxm
