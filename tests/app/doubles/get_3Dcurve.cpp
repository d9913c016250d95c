// Double of the 3D row builder and the active window's data set: row r of module m holds
// (m + 1) * 1000 + r in every point.
#include "app/display/curve3d.h"
#include "tests/app/doubles/test_flow_sources.h"

namespace tpxm_test {

int32_t sim3d_curves = 4;
int32_t sim3d_points = 64;
int get_3Dcurve_calls = 0;

void reset_flow_sources() {
  sim3d_curves = 4;
  sim3d_points = 64;
  get_3Dcurve_calls = 0;
}

}  // namespace tpxm_test

namespace tpxm {

data3d_shape active_3d_shape() { return {tpxm_test::sim3d_curves, tpxm_test::sim3d_points}; }

int16_t get_3Dcurve(int16_t module, int32_t row, uint16_t* dest) {
  ++tpxm_test::get_3Dcurve_calls;
  if (row < 0 || row >= tpxm_test::sim3d_curves) return -1;
  for (int32_t i = 0; i < tpxm_test::sim3d_points; ++i)
    dest[i] = static_cast<uint16_t>((module + 1) * 1000 + row);
  return 0;
}

}  // namespace tpxm
