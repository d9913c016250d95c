// Stand-in until the FIFO image-trace accumulators land. The real one registers the graph
// windows that accumulate image traces and clears their accumulators; this one does nothing.
#include "app/display/trace_display.h"

namespace tpxm {

void analyze_img_traces() {}

}  // namespace tpxm
