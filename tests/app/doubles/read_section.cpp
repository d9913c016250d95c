// Double of the section read of 3D data: records the section and position, and fills the
// destination's first point with the section number.
#include "app/display/display_2d_entry.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void read_section(graph_window*, int section, const uint16_t*, uint32_t* dest, double x, double y) {
  tpxm_test::log_display_call("read_section", {section, static_cast<long>(x), static_cast<long>(y)});
  if (dest != nullptr) dest[0] = static_cast<uint32_t>(section);
}

}  // namespace tpxm
