// Double of the 16-bit smoothing of the 3D data operations: one 1-2-1 pass over a copy of the
// points, end points kept.
#include <vector>

#include "app/display/data_operations_3d.h"

namespace tpxm {

void smooth_data(int count, uint16_t* values) {
  if (values == nullptr || count < 3) return;
  const std::vector<uint16_t> old(values, values + count);
  for (int i = 1; i + 1 < count; ++i)
    values[i] = static_cast<uint16_t>((old[i - 1] + 2u * old[i] + old[i + 1]) / 4u);
}

}  // namespace tpxm
