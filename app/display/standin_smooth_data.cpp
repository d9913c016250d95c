// Stand-in until the data operations of the 3D display are built: the one-pass smoothing of
// 16-bit points, so that the curve arithmetic already smooths.
#include "app/display/data_operations_3d.h"

namespace tpxm {

void smooth_data(int count, uint16_t* values) {
  if (values == nullptr || count < 3) return;
  uint32_t before = values[0];
  for (int i = 1; i < count - 1; ++i) {
    const uint32_t here = values[i];
    values[i] = uint16_t((before + 2 * here + values[i + 1]) / 4);
    before = here;
  }
}

}  // namespace tpxm
