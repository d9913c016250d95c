// Stand-in. The real one fills the record from the window's scale and 3D records; this one leaves it as it is.
#include "app/display/display_attributes.h"

namespace tpxm {

void get_display_attributes(display_attributes*, graph_window*) {  }

}  // namespace tpxm
