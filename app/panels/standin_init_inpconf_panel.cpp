// Stand-in. The real one fills the input configuration panel; this one leaves it as it is.
#include "app/panels/inpconf_panel.h"

namespace tpxm {

void init_inpconf_panel() {}

}  // namespace tpxm
