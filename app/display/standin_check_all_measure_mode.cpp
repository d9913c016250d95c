// Stand-in. The real one re-derives the measurement mode of every active 3D window; this one does
// nothing.
#include "app/display/trace_display.h"

namespace tpxm {

void check_all_measure_mode() {}

}  // namespace tpxm
