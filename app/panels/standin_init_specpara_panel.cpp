// Stand-in. The real one refills the special parameters panel; this one does nothing.
#include "app/panels/parameter_panels.h"

namespace tpxm {

void init_specpara_panel() {}

}  // namespace tpxm
