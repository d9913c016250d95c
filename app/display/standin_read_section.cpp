// Stand-in. The real one reads a row, column or decay curve of the 3D data; this one leaves the
// destination as it is.
#include "app/display/display_2d_entry.h"

namespace tpxm {

void read_section(graph_window*, int, const uint16_t*, uint32_t*, double, double) {}

}  // namespace tpxm
