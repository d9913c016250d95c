// Stand-in. The real one ends the program's sessions and closes the module and device libraries;
// this one does nothing.
#include "app/shell/startup.h"

namespace tpxm {

int16_t shutdown() { return 0; }

}  // namespace tpxm
