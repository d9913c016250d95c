// The routing channels of a module type's FIFO data.
#include "app/datadisplay/histogram_parameters.h"

#include <array>

#include "app/measure/measure_state.h"

namespace tpxm {

namespace {

struct RoutingRow {
  int module_type;
  int32_t channels;
};

// Types the table does not name have 16; the TPX-112 depends on its variant.
constexpr std::array<RoutingRow, 6> kRouting{{
    {164, 256}, {166, 256}, {121, 20}, {136, 20}, {172, 0}, {174, 0},
}};

}  // namespace

int32_t find_max_rchan(int module_type) {
  if (module_type == 112) return new_112_module != 0 ? 16 : 8;
  for (const RoutingRow& r : kRouting)
    if (r.module_type == module_type) return r.channels;
  return 16;
}

}  // namespace tpxm
