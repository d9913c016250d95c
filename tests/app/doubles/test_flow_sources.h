// The records of the doubles the flow results use: the page and block marks they received and
// the simulated 3D data set.
#pragma once

#include <cstdint>
#include <vector>

namespace tpxm_test {

struct MarkCall {
  int first, end, code, module, bank;  // bank -1 for set_block_used
};
extern std::vector<MarkCall> set_block_used_calls;
extern std::vector<MarkCall> set_page_used_calls;

// The active window's 3D data set of the get_3Dcurve double: row r of module m has every
// point equal to (m + 1) * 1000 + r.
extern int32_t sim3d_curves;
extern int32_t sim3d_points;
extern int get_3Dcurve_calls;

void reset_flow_sources();

}  // namespace tpxm_test
