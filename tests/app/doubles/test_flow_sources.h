// The record of the 3D row builder's double: the simulated 3D data set.
#pragma once

#include <cstdint>

namespace tpxm_test {

// The active window's 3D data set of the get_3Dcurve double: row r of module m has every
// point equal to (m + 1) * 1000 + r.
extern int32_t sim3d_curves;
extern int32_t sim3d_points;
extern int get_3Dcurve_calls;

void reset_flow_sources();

}  // namespace tpxm_test
