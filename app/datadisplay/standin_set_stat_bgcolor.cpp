// Stand-in. The real one sets the colours of the trace-statistics rows; this one does nothing.
#include "app/datadisplay/data_display.h"

namespace tpxm {

void set_stat_bgcolor() {}

}  // namespace tpxm
