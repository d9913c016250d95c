// Stand-in. The real one applies the active graph window's Y slider to its count scale and
// redraws; this one does nothing.
#include "app/display/display_2d_entry.h"

namespace tpxm {

void updateyscale() {}

}  // namespace tpxm
