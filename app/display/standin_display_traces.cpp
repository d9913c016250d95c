// Stand-in. The real one redraws the traces of one display; this one does nothing.
#include "app/display/trace_display.h"

namespace tpxm {

void display_traces(int) {}

}  // namespace tpxm
