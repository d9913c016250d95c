// Stand-in. The real one clears the histogram traces of a window kind and deletes their plots; this
// one does nothing.
#include "app/display/trace_display.h"

namespace tpxm {

void delete_hst_plots(int, int, int) {}

}  // namespace tpxm
