// Stand-in. The real one redraws the main window and the open display windows; this one does
// nothing.
#include "app/display/trace_display.h"

namespace tpxm {

void display_all_traces() {}

}  // namespace tpxm
