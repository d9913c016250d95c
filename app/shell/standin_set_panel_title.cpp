// Stand-in. The real one titles a parameter panel with the module type and the mode; this one
// leaves the title as it is.
#include "app/shell/main_window_calls.h"

namespace tpxm {

void set_panel_title(int, const char*, int) {}

}  // namespace tpxm
