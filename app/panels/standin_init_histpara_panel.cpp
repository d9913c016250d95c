// Stand-in. The real one refills a histogram parameters panel; this one does nothing.
#include "app/panels/parameter_panels.h"

namespace tpxm {

void init_histpara_panel(int) {}

}  // namespace tpxm
