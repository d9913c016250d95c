// Stand-in. The real one opens the conversion panel; this one does nothing.
#include "app/conversion/conversion_menu.h"

namespace tpxm {

void InitConvCallback(int, int, void*, int) {}

}  // namespace tpxm
