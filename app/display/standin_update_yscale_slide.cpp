// Stand-in for update_yscale_slide: the real one refreshes calc_gr's Y scale slider from its axis;
// this one does nothing.
#include "app/display/display_controls.h"

namespace tpxm {

void update_yscale_slide() {}

}  // namespace tpxm
