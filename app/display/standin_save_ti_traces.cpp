// Stand-in. The real one writes the time-interval traces back into the blocks of the page being
// measured; this one does nothing.
#include "app/display/traces.h"

namespace tpxm {

void save_ti_traces(int, int) {}

}  // namespace tpxm
