// Whether the main graph shows bars instead of curves.
#include "app/display/bar_display.h"

namespace tpxm {


}  // namespace tpxm
