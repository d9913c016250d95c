// Stand-in: the real one registers the image slots of a FIFO-image run and clears them.
#include "app/display/trace_display.h"

namespace tpxm {

void analyze_img_traces() {}

}  // namespace tpxm
