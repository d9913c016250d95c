// Stand-in for set_curr_yscale_slide: the real one sets the slider's current range from the
// active graph's scale; this one leaves the slider as it is.
#include "app/display/display_controls.h"

namespace tpxm {

void set_curr_yscale_slide(ext_slide*) {}

}  // namespace tpxm
