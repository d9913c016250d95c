// Stand-in. The real one writes scale_on_resize into the loaded scanner panels; this one does
// nothing.
#include "app/shell/main_window_calls.h"

namespace tpxm {

void set_rsx_scale_on_resize() {}

}  // namespace tpxm
