// Stand-in. The real one sets a marker check box of the special parameters panel; this one does nothing.
#include "app/panels/special_markers.h"

namespace tpxm {

void set_special_marker(int, int) {}

}  // namespace tpxm
