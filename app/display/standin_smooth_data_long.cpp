// Stand-in until the data operations of the 3D display are built: the one-pass smoothing of
// 32-bit points, so that the curve arithmetic already smooths.
#include "app/display/data_operations_3d.h"

namespace tpxm {

void smooth_data_long(int count, uint32_t* values) {
  if (values == nullptr || count < 3) return;
  uint64_t before = values[0];
  for (int i = 1; i < count - 1; ++i) {
    const uint64_t here = values[i];
    values[i] = uint32_t((before + 2 * here + values[i + 1]) / 4);
    before = here;
  }
}

}  // namespace tpxm
