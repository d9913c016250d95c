// Stand-in. The real one releases what printing kept for a closing panel; printing keeps nothing
// yet, so this one does nothing.
#include "app/shell/panel_conventions.h"

namespace tpxm {

void print_cleanup(int) {}

}  // namespace tpxm
