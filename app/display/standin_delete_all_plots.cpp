// Stand-in: the real one deletes the plots of the main graph and of the open windows W2..W8.
#include "app/display/trace_display.h"

namespace tpxm {

void delete_all_plots(int, int) {}

}  // namespace tpxm
