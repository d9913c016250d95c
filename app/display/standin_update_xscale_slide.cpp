// Stand-in for update_xscale_slide: the real one refreshes calc_gr's X scale slider and its 3D
// slider controls; this one does nothing.
#include "app/display/display_controls.h"

namespace tpxm {

void update_xscale_slide() {}

}  // namespace tpxm
