// Stand-in. The real one writes the summary of the enabled FIFO histograms; this one writes nothing.
#include "app/panels/parameter_panels.h"

namespace tpxm {

void display_hist_msg(int) {}

}  // namespace tpxm
